// Target reservation through the host snap service, on a catalogue of its
// own: the targets in use on an array (database and registry), and the
// registration of chosen targets for the current job.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "OMSYMAPI.h"
#include "OMSYMAPIFunctions.h"
#include "OMSYMAPIUtils.h"
#include "engine/ActiveSnaps.h"
#include "engine/PendingPairs.h"
#include "host/HostLog.h"
#include "host/OMPlatformInfo.h"
#include "host/SnapCatalog.h"

namespace {

const std::string kArray = "000190101234";

class ActiveSnapsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string t = (std::filesystem::temp_directory_path() / "active-snaps-XXXXXX").string();
        ASSERT_NE(nullptr, ::mkdtemp(&t[0]));
        dir_ = t;
        OMPlatformInfo::reset();
        OMPlatformInfo::setValue("OMSOHost", "SnapCatalog", dir_ + "/catalog.db");
        ::unsetenv("SNAPTEST_LOCAL_MODE");
        snap_.setControlHostId(3);
        snap_.setIntValue(33, 0);
        util_.setJobId(7);
        snaps_[0] = &snap_;
    }
    void TearDown() override {
        ::unsetenv("SNAPTEST_LOCAL_MODE");
        OMPlatformInfo::reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    OMSO::SnapCatalog Catalog() { return OMSO::SnapCatalog(dir_ + "/catalog.db"); }
    // A pending row of the array, and a job's rows there as (target, flags).
    static OMSO::CatalogReservation Row(const char* source, const char* target, int flags) {
        OMSO::CatalogReservation r;
        r.array = kArray;
        r.source = source;
        r.target = target;
        r.flags = flags;
        return r;
    }
    using Rows = std::vector<std::pair<std::string, int>>;
    Rows Flags(long long job) {
        Rows out;
        for (const auto& r : Catalog().pending(job, kArray)) out.push_back({r.target, r.flags});
        return out;
    }
    // Another job holds the target.
    void HeldByOtherJob(const std::string& target, long long job = 99) {
        OMSO::CatalogReservation r;
        r.array = kArray;
        r.target = target;
        r.source = "0F00";
        ASSERT_EQ(std::vector<int>{1}, Catalog().reserve(job, {r}));
    }
    static _OMSYMAPICreateCopyParamsList List(const std::vector<std::pair<std::string, std::string>>& pairs,
                                              const std::vector<int>& ids = {}) {
        _OMSYMAPICreateCopyParamsList list;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            _OMSYMAPICreateCopyParams p;
            p.sSourceDevName = pairs[i].first;
            p.sRemoteSymDevName = "2" + pairs[i].first;
            p.sTargetDevName = pairs[i].second;
            p.SMSnapId = i < ids.size() ? ids[i] : static_cast<int>(11 + i);
            p.bReserved = false;
            list.paramsList.push_back(p);
        }
        return list;
    }
    static std::vector<bool> Marks(const _OMSYMAPICreateCopyParamsList& list) {
        std::vector<bool> out;
        for (const auto& e : list.paramsList) out.push_back(e.bReserved);
        return out;
    }
    bool Get(std::list<std::string>& inUse, short engine = 28) {
        return GetActiveSnaps(snaps_, &util_, engine, kArray, inUse, false);
    }
    bool Set(_OMSYMAPICreateCopyParamsList& list, bool remote = false, bool testClone = false) {
        return SetActiveSnaps(snaps_, &util_, kArray, list, remote, testClone);
    }

    std::string dir_;
    OMSO::HostSnapInfo snap_;
    OMSO::HostOSUtil util_;
    OMSO::SnapInfo* snaps_[1];
};

TEST_F(ActiveSnapsTest, InUseTargetsComeFromDatabaseAndRegistryNormalisedSortedOnce) {
    // The registry's grants first, as a prepare holds them before its
    // snapshots reach the catalogue (which refuses grants of its targets).
    HeldByOtherJob("a1");
    HeldByOtherJob("0B0", 98);
    auto catalog = Catalog();
    catalog.addSnapshot(28, 3, kArray + "-0100-00A1");         // the same target as the registry's a1
    catalog.addSnapshot(28, 3, kArray + "-0101-001F");
    catalog.addSnapshot(28, 3, "000190109999-0100-0300");       // another array
    catalog.addSnapshot(28, 4, kArray + "-0100-0400");          // another control host: holds its target too
    catalog.addSnapshot(5, 3, kArray + "-0100-0500");           // another engine
    catalog.addSnapshot(28, 3, "not-an-identifier-but-parses");  // another array as parsed
    catalog.addSnapshot(28, 3, "garbage");                       // not an identifier

    std::list<std::string> inUse{"ZZ"};
    OMSO::LogCapture log;
    ASSERT_TRUE(Get(inUse));
    EXPECT_EQ((std::list<std::string>{"ZZ", "1F", "400", "A1", "B0"}), inUse);
    EXPECT_TRUE(log.contains("Failed to get Symmetrix information from unique identifier [garbage]"));
    EXPECT_TRUE(log.contains("Snapshots currently active on Symmetrix array [000190101234] are [00A1 001F 0400 B0 ]"))
        << "database targets as written, then the registry's new ones";
}

TEST_F(ActiveSnapsTest, ServiceAnswersDecideTheResult) {
    struct Case {
        const char* fault;
        int code;
        bool result;
        const char* line;
    } cases[] = {
        {"getVolumeSnaps", 60320, true, "No active snaps found for Engine ID [28]"},
        {"getVolumeSnaps", 60321, false, "Unable to fetch snapshot information for engine [28] from database"},
        {"op1", 60321, false, "Failed to get active snaps for array [000190101234]"},
    };
    for (const auto& c : cases) {
        Catalog().clearFaults();
        Catalog().setFault(c.fault, c.code, "catalogue %s%n unavailable", 1);
        HeldByOtherJob("0A00");
        std::list<std::string> inUse;
        OMSO::LogCapture log;
        EXPECT_EQ(c.result, Get(inUse)) << c.fault << c.code;
        EXPECT_TRUE(log.contains(c.line)) << c.fault << c.code;
        EXPECT_EQ(c.result ? std::list<std::string>{"A00"} : std::list<std::string>{}, inUse) << c.fault;
        if (!c.result && std::string(c.fault) == "op1") {
            EXPECT_TRUE(log.contains("Error [60321: catalogue %s%n unavailable]")) << "the text is an argument";
        }
    }
}

TEST_F(ActiveSnapsTest, LocalModeAsksNothingAndReservesNothing) {
    ::setenv("SNAPTEST_LOCAL_MODE", "1", 1);
    Catalog().addSnapshot(28, 3, kArray + "-0100-0A00");
    Catalog().setFault("getVolumeSnaps", 60321, "down", 1);
    std::list<std::string> inUse{"X"};
    OMSO::LogCapture log;
    ASSERT_TRUE(Get(inUse));
    EXPECT_EQ(std::list<std::string>{"X"}, inUse);
    EXPECT_TRUE(log.contains("No snapshots are currently active for Symmetrix array [000190101234]"));

    auto list = List({{"0100", "0200"}});
    EXPECT_FALSE(Set(list));
    EXPECT_TRUE(Catalog().reservations().empty());
    list.paramsList[0].bReserved = true;
    EXPECT_TRUE(Set(list)) << "everything reserved already";
    EXPECT_EQ(1, Catalog().faults().at(0).remaining) << "the service was never asked";
}

TEST_F(ActiveSnapsTest, RegistrationMarksOnlyGrantedTargets) {
    HeldByOtherJob("0201");
    // A registry that answers entry by entry. Two elements of one snapshot
    // id: the grant of one target must not mark the element whose target
    // another job holds.
    Catalog().setFault("partial", 0, "", 1);
    auto list = List({{"00100", "0200"}, {"0101", "0201"}, {"0102", "00202"}}, {11, 11, 13});
    EXPECT_FALSE(Set(list));
    EXPECT_EQ((std::vector<bool>{true, false, true}), Marks(list));
    EXPECT_EQ("100", list.paramsList[0].sSourceDevName) << "names are normalised";
    EXPECT_EQ("202", list.paramsList[2].sTargetDevName);

    // Another attempt with a new target for the refused element sends only it.
    list.paramsList[1].sTargetDevName = "0203";
    OMSO::LogCapture log;
    EXPECT_TRUE(Set(list));
    EXPECT_TRUE(log.contains("Attempting to reserve target devices [101-203 ]"));
    std::vector<std::string> held;
    for (const auto& r : Catalog().reservations(kArray))
        if (r.jobId == 7) held.push_back(r.source + ">" + r.target);
    EXPECT_EQ((std::vector<std::string>{"100>200", "102>202", "101>203"}), held);
}

TEST_F(ActiveSnapsTest, RegistrationEdgeCases) {
    // An element without a target is never reserved.
    auto noTarget = List({{"0100", ""}});
    EXPECT_FALSE(Set(noTarget));
    EXPECT_EQ("", noTarget.paramsList[0].sTargetDevName);

    // The replica flag registers the replica source.
    auto remote = List({{"0100", "0300"}});
    EXPECT_TRUE(Set(remote, true));
    std::string source;
    for (const auto& r : Catalog().reservations(kArray))
        if (r.target == "300") source = r.source;
    EXPECT_EQ("20100", source);

    // A registration the service fails marks nothing; its text stays an argument.
    Catalog().setFault("op3", 60321, "%s%s%n", 1);
    auto failed = List({{"0100", "0400"}});
    OMSO::LogCapture log;
    EXPECT_FALSE(Set(failed));
    EXPECT_EQ(std::vector<bool>{false}, Marks(failed));
    EXPECT_TRUE(log.contains("Error [60321: %s%s%n]"));
}

TEST_F(ActiveSnapsTest, SnapTestToolAndTestCloneSkipTheRegistry) {
    struct Case {
        int source;
        bool testClone;
        bool sourceReadable;
        bool result;
        const char* line;
    } cases[] = {
        {4, false, true, true, "Skipping device reservation for SnapTest tool"},
        {4, true, true, true, "Skipping device reservation for Test Clone"},
        {0, true, true, true, "Skipping device reservation for Test Clone"},
        {0, true, false, false, "Could not retrieve snap operation source"},
    };
    for (const auto& c : cases) {
        OMSO::HostSnapInfo snap;
        if (c.sourceReadable) snap.setIntValue(33, c.source);
        OMSO::SnapInfo* snaps[1] = {&snap};
        for (std::size_t n : {0u, 2u}) {
            auto list = List(std::vector<std::pair<std::string, std::string>>(n, {"0100", "0200"}));
            OMSO::LogCapture log;
            EXPECT_EQ(c.result, SetActiveSnaps(snaps, &util_, kArray, list, false, c.testClone)) << c.line;
            EXPECT_TRUE(log.contains(c.line)) << c.line;
            for (const auto& e : list.paramsList) {
                EXPECT_EQ(c.result, e.bReserved);
                EXPECT_EQ("0100", e.sSourceDevName) << "nothing normalised on this road";
            }
        }
    }
    EXPECT_TRUE(Catalog().reservations().empty());
}

TEST_F(ActiveSnapsTest, ARefusedActivationIsTakenUpOnlyWhenThisJobRecordedExactlyThosePairs) {
    // The record a snap finds before its activation (none; this job's of the
    // same pairs; of other pairs; another job's of the same pairs; this
    // job's creation record of other pairs; its creation record of the same
    // pairs, which the prepare before the snap keeps) against the refusal's
    // code and whether every pair reads back activated.
    const std::vector<PendingPair> batch = {{"0100", "01A0", 0, 0}, {"0101", "01A1", 0, 0}};
    enum Record { kNone, kSame, kOther, kOtherJob, kCreation, kCreationSame };
    const struct {
        Record record;
        const char* name;
    } records[] = {{kNone, "none"},
                   {kSame, "this job's, same pairs"},
                   {kOther, "this job's, other pairs"},
                   {kOtherJob, "another job's, same pairs"},
                   {kCreation, "this job's creation record of other pairs"},
                   {kCreationSame, "this job's creation record of the same pairs"}};
    const int codes[] = {90013, 194, 90011, 90007};
    for (const auto& r : records) {
        for (const int code : codes) {
            for (const bool activated : {true, false}) {
                SCOPED_TRACE(std::string(r.name) + " / " + std::to_string(code) + (activated ? " / activated" : ""));
                Catalog().recordPending(7, kArray, {});
                Catalog().recordPending(99, kArray, {});
                ActivationRecord earlier;
                if (r.record == kSame || r.record == kOther || r.record == kOtherJob) {
                    util_.setJobId(r.record == kOtherJob ? 99 : 7);
                    const std::vector<PendingPair> first =
                        r.record == kOther ? std::vector<PendingPair>{batch[0]} : batch;
                    ASSERT_TRUE(RecordActivation(snaps_, &util_, kArray, first, earlier));
                    EXPECT_FALSE(earlier.bNamesPairs) << "nothing was recorded before";
                    util_.setJobId(7);
                } else if (r.record == kCreation) {
                    // Another engine type's pairs the last prepare left.
                    std::vector<PendingPair> creation = {{"0200", "02A0", 4, 5}, {"0201", "02A1", 5, 5}};
                    ASSERT_TRUE(RecordPendingPairs(snaps_, &util_, kArray, creation));
                } else if (r.record == kCreationSame) {
                    // The batch's own pairs as its prepare recorded them:
                    // an activation row of a target never replaces them.
                    std::vector<PendingPair> creation = {{"0100", "01A0", 11, 5}, {"0101", "01A1", 12, 5}};
                    ASSERT_TRUE(RecordPendingPairs(snaps_, &util_, kArray, creation));
                }
                const auto before = Catalog().pending(7, kArray);
                ASSERT_TRUE(RecordActivation(snaps_, &util_, kArray, batch, earlier));
                EXPECT_EQ(r.record == kSame, earlier.bNamesPairs);
                if (r.record == kSame) {
                    EXPECT_EQ(before.front().snapId, earlier.nRecordedAt) << "the earlier record keeps its time";
                    EXPECT_GT(earlier.nRecordedAt, 1700000000);
                }
                // The batch is recorded for this job now, the creation record kept.
                std::vector<PendingPair> recorded;
                std::size_t creation = 0;
                for (const auto& row : Catalog().pending(7, kArray)) {
                    if ((row.flags & kActivationRecord) != 0) {
                        recorded.push_back({row.source, row.target, 0, 0});
                    } else {
                        ++creation;
                    }
                }
                EXPECT_TRUE(SamePairs(batch, recorded));
                const bool bCreation = r.record == kCreation || r.record == kCreationSame;
                EXPECT_EQ(bCreation ? 2u : 0u, creation);

                const bool refusedAsDone = code == 90013 || code == 194;
                const EarlierActivation expected = !refusedAsDone || !activated ? EarlierActivation::kNotSo
                                                   : r.record == kSame          ? EarlierActivation::kTakenUp
                                                                                : EarlierActivation::kNeedsNewPrepare;
                EXPECT_EQ(expected, JudgeEarlierActivation(code, activated, earlier.bNamesPairs));

                ASSERT_TRUE(ClearActivation(snaps_, &util_, kArray));
                EXPECT_EQ(bCreation ? 2u : 0u, Catalog().pending(7, kArray).size());
            }
        }
    }
}

// What the write-ahead record's settle leaves to others: targets a
// catalogued snapshot names on the array (this job's too; device names read
// as numbers) and targets another job reserved; never a target of another
// array or engine, nor one this job reserved (a run of it that died left it).
TEST_F(ActiveSnapsTest, HeldTargetsAreTheCataloguesAndOtherJobsNeverThisJobsOwn) {
    Catalog().addSnapshot(5, 3, kArray + "-100-0400");      // this array and engine: held
    Catalog().addSnapshot(5, 3, "000190109999-100-0401");   // another array
    Catalog().addSnapshot(28, 3, kArray + "-100-0402");     // another engine
    HeldByOtherJob("0403");                                 // another job: held
    HeldByOtherJob("0404", 7);                              // this job's own
    std::set<std::string> held;
    ASSERT_TRUE(HeldTargets(snaps_, &util_, 5, kArray, held));
    EXPECT_EQ((std::set<std::string>{StdDevName("400"), StdDevName("403")}), held);
    // The service failing: no answer.
    Catalog().setFault("op1", 60321, "disk full", 1);
    held.clear();
    EXPECT_FALSE(HeldTargets(snaps_, &util_, 5, kArray, held));
}

// A record the snap service could not read or write: the failure names the
// service's code and text.
TEST_F(ActiveSnapsTest, ARecordTheServiceRefusesNamesItsCodeAndText) {
    OMSYMAPI api;
    const struct {
        const char* op;
        const char* says;
    } rows[] = {{"op5", "Failed to read the copy pairs an earlier run of this job recorded on array ["},
                {"op4", "Failed to clear the activation record of this job on array ["}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.op);
        // An activation record alone: the settle reads it, then clears it.
        ActivationRecord earlier;
        ASSERT_TRUE(RecordActivation(snaps_, &util_, kArray, {{"0100", "01A0", 0, 0}}, earlier));
        Catalog().setFault(row.op, 60321, "disk full", 1);
        std::vector<PendingPair> kept;
        std::string failure;
        EXPECT_FALSE(SettlePendingPairs(api, snaps_, &util_, kArray, 5, kept, failure));
        EXPECT_NE(std::string::npos, failure.find(row.says)) << failure;
        EXPECT_NE(std::string::npos, failure.find("the snap service answered [60321: disk full]")) << failure;
        Catalog().clearFaults();
    }
    Catalog().setFault("op4", 60322, "too long", 1);
    std::string why;
    EXPECT_FALSE(RecordPendingPairs(snaps_, &util_, kArray, {{"0100", "01A0", 11, 5}}, &why));
    EXPECT_EQ("the snap service answered [60322: too long]", why);
}

// The one rule of who may take up an existing session, over every copy
// state selection can write, both sides of an SRDF pair and the spellings of
// a device name: only a spouse whose pair a left row of this host names.
TEST(TakeUpRule, ASpouseIsTakenUpOnlyWhereThisHostLeftItsSession) {
    const std::set<std::pair<std::string, std::string>> left = {{StdDevName("100"), StdDevName("300")},
                                                                {StdDevName("2100"), StdDevName("1300")}};
    struct Case {
        const char* what;
        int snapState, bcvState;
        const char* source;
        const char* remote;
        const char* target;
        bool remoteSide;
        bool unproven;
    };
    const Case cases[] = {
        {"a free device (no state written)", 0, 0, "100", "2100", "305", false, false},
        {"clone precopy left here", OMSYMAPI_SNAPSTATE_PRECOPY, 0, "100", "2100", "300", false, false},
        {"the same, spelled with zeros", OMSYMAPI_SNAPSTATE_PRECOPY, 0, "00100", "2100", "00300", false, false},
        {"clone copied, another target", OMSYMAPI_SNAPSTATE_COPIED, 0, "100", "2100", "301", false, true},
        {"clone split of another source", OMSYMAPI_SNAPSTATE_SPLIT, 0, "101", "2100", "300", false, true},
        {"VP snap created, not left", OMSYMAPI_SNAPSTATE_CREATED, 0, "100", "2100", "302", false, true},
        {"VP snap recreated left here", OMSYMAPI_SNAPSTATE_RECREATED, 0, "100", "2100", "300", false, false},
        {"mirror sync, not left", 0, OMSYMAPI_BCVSTATE_SYNC, "100", "2100", "303", false, true},
        {"mirror split left here", 0, OMSYMAPI_BCVSTATE_SPLIT, "100", "2100", "300", false, false},
        {"mirror split no inc, not left", 0, OMSYMAPI_BCVSTATE_SPLIT_NO_INC, "100", "2100", "301", false, true},
        {"remote prepare: the R2 source's pair left", OMSYMAPI_SNAPSTATE_PRECOPY, 0, "100", "2100", "1300", true,
         false},
        {"remote prepare: the R1 source's pair is not the R2's", OMSYMAPI_SNAPSTATE_PRECOPY, 0, "100", "2100", "300",
         true, true},
        {"no target chosen", OMSYMAPI_SNAPSTATE_PRECOPY, 0, "100", "2100", "", false, false},
    };
    for (const Case& c : cases) {
        _OMSYMAPICreateCopyParams e;
        e.eCopyDevSnapState = static_cast<OMSYMAPISnapState>(c.snapState);
        e.eCopyDevBCVState = static_cast<OMSYMAPIBCVState>(c.bcvState);
        e.sSourceDevName = c.source;
        e.sRemoteSymDevName = c.remote;
        e.sTargetDevName = c.target;
        EXPECT_EQ(c.unproven, TakesUpUnprovenSession(e, c.remoteSide, left)) << c.what;
    }
}

// Left rows are the host's: every job's are read, each pair once, and none
// of the other kinds of row (creation, mark, activation) proves anything.
TEST_F(ActiveSnapsTest, TheSessionsThisHostLeftAreEveryJobsLeftRowsOnly) {
    auto cat = Catalog();
    cat.recordPending(5, kArray, {Row("100", "300", 28 | OMSO::kPendingLeftRow), Row("101", "301", 28),
                                  Row("102", "302", 28 | OMSO::kPendingMadeMark)});
    cat.recordPending(7, kArray, {Row("100", "300", 28 | OMSO::kPendingLeftRow),
                                  Row("103", "303", OMSO::kPendingLeftRow),
                                  Row("104", "304", OMSO::kPendingActivationRow)});
    cat.recordPending(9, "000190109999", {Row("105", "305", 28 | OMSO::kPendingLeftRow)});
    std::set<std::pair<std::string, std::string>> left;
    ASSERT_TRUE(ReadLeftSessions(&snap_, kArray, left));
    const std::set<std::pair<std::string, std::string>> expected = {{StdDevName("100"), StdDevName("300")},
                                                                    {StdDevName("103"), StdDevName("303")}};
    EXPECT_EQ(expected, left);
}

// A job id the catalogue reads as "every job" records and reads nothing:
// its settle would take every job's pairs as its own.
TEST_F(ActiveSnapsTest, AJobIdBelowZeroNeitherRecordsNorReadsAJobsPairs) {
    auto cat = Catalog();
    OMSO::CatalogReservation r;
    r.array = kArray;
    r.source = "100";
    r.target = "300";
    r.flags = 5 | OMSO::kPendingMadeMark;
    cat.recordPending(5, kArray, {r});
    util_.setJobId(-1);
    std::string sWhy;
    EXPECT_FALSE(RecordPendingPairs(snaps_, &util_, kArray, {{"0101", "0301", 1, 5}}, &sWhy));
    EXPECT_NE(std::string::npos, sWhy.find("below 0")) << sWhy;
    EXPECT_EQ(1u, Catalog().pending().size()) << "job 5's record is untouched";
    EXPECT_EQ(5, Catalog().pending()[0].jobId);
    // The read side: the settle of such a job reads no record (the
    // catalogue would answer every job's), so it neither ends job 5's
    // marked pair nor rewrites it under its own id.
    OMSYMAPI api;
    std::vector<PendingPair> kept;
    std::string failure;
    EXPECT_FALSE(SettlePendingPairs(api, snaps_, &util_, kArray, 5, kept, failure));
    EXPECT_NE(std::string::npos, failure.find("below 0")) << failure;
    EXPECT_TRUE(kept.empty());
    std::vector<PendingPair> endsSent;
    EXPECT_FALSE(ReadEndsSent(snaps_, &util_, kArray, endsSent));
    ASSERT_EQ(1u, Catalog().pending().size()) << "job 5's record is untouched";
    EXPECT_EQ(5, Catalog().pending()[0].jobId);
    EXPECT_EQ(5 | OMSO::kPendingMadeMark, Catalog().pending()[0].flags);
}

// The record of an end about to be sent: written before the call in place
// of the pair's creation rows (other rows kept), put back as it was when the
// array refused the end; a settle never ends such a pair on the record's
// word, it names it with the claim; and a delete's left row is never
// written for a pair another job's record names.
TEST_F(ActiveSnapsTest, AnEndSentIsRecordedFirstAndProvesNothingAfterwards) {
    auto cat = Catalog();
    cat.recordPending(7, kArray, {Row("100", "400", 5 | OMSO::kPendingMadeMark), Row("101", "401", 5),
                                  Row("100", "400", OMSO::kPendingActivationRow)});
    std::vector<PendingPair> before;
    std::string why;
    ASSERT_TRUE(RecordEndsSent(snaps_, &util_, kArray, {{"0100", "0400"}}, 5, before, &why)) << why;
    EXPECT_EQ((Rows{{"400", OMSO::kPendingActivationRow}, {"400", 5 | OMSO::kPendingEndSent}, {"401", 5}}), Flags(7));
    ASSERT_EQ(1u, before.size());
    EXPECT_TRUE(before[0].bMade);
    std::vector<PendingPair> endsSent;
    ASSERT_TRUE(ReadEndsSent(snaps_, &util_, kArray, endsSent));
    ASSERT_EQ(1u, endsSent.size());
    EXPECT_EQ("400", StdDevName(endsSent[0].sTarget));
    // Refused by the array: the row is as it was.
    ASSERT_TRUE(RecordEndsRefused(snaps_, &util_, kArray, {{"100", "400"}}, before));
    EXPECT_EQ((Rows{{"400", OMSO::kPendingActivationRow}, {"400", 5 | OMSO::kPendingMadeMark}, {"401", 5}}), Flags(7));

    // A run that died after the call: the next settle reads the pair (here
    // it cannot), keeps it recorded with the mark and names the claim; the
    // made mark beside it never counted.
    cat.recordPending(7, kArray, {Row("100", "400", 5 | OMSO::kPendingEndSent)});
    OMSYMAPI api;
    std::vector<PendingPair> kept;
    std::string failure;
    EXPECT_FALSE(SettlePendingPairs(api, snaps_, &util_, kArray, 5, kept, failure));
    EXPECT_NE(std::string::npos, failure.find("whose end an earlier run of this job sent")) << failure;
    EXPECT_NE(std::string::npos, failure.find("[snaphost catalog claim 7 --array " + kArray)) << failure;
    EXPECT_EQ((Rows{{"400", 5 | OMSO::kPendingEndSent}}), Flags(7));

    // A delete's left rows: not for a pair another job's record names.
    cat.recordPending(7, kArray, {});
    cat.recordPending(9, kArray, {Row("102", "402", 28 | OMSO::kPendingMadeMark)});
    ASSERT_TRUE(LeaveRecordedPairs(snaps_, &util_, kArray, {{"0102", "0402"}, {"0103", "0403"}}, 28));
    EXPECT_EQ((Rows{{"403", 28 | OMSO::kPendingLeftRow}}), Flags(7));
    EXPECT_EQ((Rows{{"402", 28 | OMSO::kPendingMadeMark}}), Flags(9));
}

// The record of an end a delete saw through: the pair's rows (the
// activation row aside) become one ended row, which a delete run again reads
// as done; the settle keeps it as it is and ends nothing, no claim text
// takes it as a pair recorded without the mark, and another job's delete
// still records the session it leaves there.
TEST_F(ActiveSnapsTest, AnEndSeenThroughStaysRecordedAndNamesNoSession) {
    auto cat = Catalog();
    cat.recordPending(7, kArray, {Row("100", "400", 5 | OMSO::kPendingEndSent), Row("101", "401", 5),
                                  Row("100", "400", OMSO::kPendingActivationRow)});
    ASSERT_TRUE(RecordPairsEnded(snaps_, &util_, kArray, {{"0100", "0400"}}, 5));
    EXPECT_EQ((Rows{{"400", OMSO::kPendingActivationRow}, {"400", 5 | OMSO::kPendingEnded}, {"401", 5}}), Flags(7));
    std::vector<PendingPair> endsSent;
    ASSERT_TRUE(ReadEndsSent(snaps_, &util_, kArray, endsSent));
    ASSERT_EQ(1u, endsSent.size());
    EXPECT_TRUE(endsSent[0].bEnded);
    EXPECT_FALSE(endsSent[0].bEndSent || endsSent[0].bMade);
    EXPECT_EQ(5, endsSent[0].nEngineType);
    EXPECT_FALSE(RecordedUnmarked(endsSent, {"100", "400"}));

    // The settle (of a prepare or a delete) keeps it as it is, reading and
    // ending nothing.
    cat.recordPending(7, kArray, {Row("100", "400", 5 | OMSO::kPendingEnded)});
    OMSYMAPI api;
    std::vector<PendingPair> kept, ended;
    std::string failure;
    EXPECT_TRUE(SettlePendingPairs(api, snaps_, &util_, kArray, 5, kept, failure, nullptr, nullptr, &ended))
        << failure;
    EXPECT_TRUE(ended.empty());
    ASSERT_EQ(1u, kept.size());
    EXPECT_TRUE(kept[0].bEnded);
    EXPECT_EQ((Rows{{"400", 5 | OMSO::kPendingEnded}}), Flags(7));

    // Another job's delete leaving a session on that pair records it: the
    // ended row names no session of job 7's.
    util_.setJobId(9);
    ASSERT_TRUE(LeaveRecordedPairs(snaps_, &util_, kArray, {{"0100", "0400"}}, 28));
    util_.setJobId(7);
    EXPECT_EQ((Rows{{"400", 28 | OMSO::kPendingLeftRow}}), Flags(9));
    EXPECT_EQ((Rows{{"400", 5 | OMSO::kPendingEnded}}), Flags(7));
}

}  // namespace
