// One failed SYMAPI call in a step, as a host meets it: the step run through
// snaphost on the seeded simulated SAN with `symsim fault`, the array read
// back afterwards. What a failed step made it ends (or leaves for the next
// prepare to take up), a session end that failed keeps no lock against the
// process itself, a failure after the data changed says so, every failure
// names the call and its code, and a job takes back its own reservations.
#include "PrepareFixture.h"

namespace preparetest {
namespace faulted_call_test {
namespace {

class FaultedCallTest : public SanJobTest {
protected:
    struct Outcome {
        int rc = -1;
        json snaps;
        int status(std::size_t i = 0) const { return snaps.at(i).value("status", -1); }
        int code(std::size_t i = 0) const { return snaps.at(i).value("errorCode", -1); }
        std::string text(std::size_t i = 0) const { return snaps.at(i).value("errorText", std::string()); }
    };

    // A fresh SAN and catalogue, and the job of two snapshots of the engine.
    void Fresh(int engineId) {
        Seed(json::array({Array()}));
        std::filesystem::remove(CatalogPath());
        std::filesystem::remove(StatePath());
        job_ = Job(json::array({Snapshot("s0", "/dev/sdb", engineId), Snapshot("s1", "/dev/sdc", engineId, 12)}));
    }
    std::string StatePath() const { return dir_ + "/faulted.state"; }
    Outcome Step(const std::string& entry) {
        Outcome o;
        o.snaps = RunEntry(entry, job_, o.rc, " --state " + StatePath());
        if (o.snaps.size() != 2u) ADD_FAILURE() << entry << " answered for " << o.snaps.size() << " snapshots";
        if (o.snaps.size() != 2u) o.snaps = json::array({json::object(), json::object()});
        return o;
    }
    void Fault(const std::string& fn, int code, int skip) {
        const Result r = Symsim("fault " + fn + " " + std::to_string(code) + " --skip " + std::to_string(skip) +
                                " --count 1");
        ASSERT_EQ(0, r.rc) << r.err;
    }
    // How many calls of fn come before the first one after the last
    // pair-control call of the journal (the position to fault there).
    std::size_t CallsBeforeAfterLastControl(const std::string& fn) {
        const std::vector<json> journal = Journal();
        std::size_t lastControl = 0;
        for (std::size_t i = 0; i < journal.size(); ++i)
            if (journal[i].value("fn", "").find("BcvControl") != std::string::npos) lastControl = i;
        std::size_t n = 0;
        for (std::size_t i = 0; i < journal.size(); ++i) {
            if (journal[i].value("fn", "") != fn) continue;
            if (i > lastControl) return n;
            ++n;
        }
        ADD_FAILURE() << "no " << fn << " after the last pair-control call";
        return n;
    }
    std::size_t LockAnswers() {
        std::size_t n = 0;
        for (const auto& l : Journal())
            if (l.value("fn", "") == "SymInitV" && l.value("rc", 0) == 38) ++n;
        return n;
    }
    static bool Names(const std::string& text, const std::string& fn, int code) {
        return text.find(fn) != std::string::npos && text.find(std::to_string(code)) != std::string::npos;
    }

    std::string job_;
};

// A read after the copy sessions exist fails the prepare: the snap and VP
// snap sessions it made are ended (nothing else would ever end them), the
// clone and mirror pairs stay for the next prepare of the sources to take
// up, and the failure names them and says so; either way the next clean
// prepare gets its copies.
TEST_F(FaultedCallTest, APrepareThatFailsAfterMakingSessionsEndsThemOrLeavesThemReusable) {
    struct Case {
        const char* name;
        int engineId;
        bool ended;  // no copy session left on the array
    } cases[] = {{"snap", 5, true}, {"VP snap", 47, true}, {"clone", 28, false}, {"mirror", 4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(c.engineId);
        Symsim("journal --clear");
        ASSERT_EQ(1, Step("prepareDevices").status()) << Log();
        const std::size_t skip = CallsBeforeAfterLastControl("SymDevShow");

        Fresh(c.engineId);
        Fault("SymDevShow", 90011, static_cast<int>(skip));
        const Outcome failed = Step("prepareDevices");
        EXPECT_NE(0, failed.rc);
        EXPECT_NE(1, failed.status());
        EXPECT_TRUE(Names(failed.text(), "SymDevShow", 90011)) << failed.text();
        EXPECT_TRUE(Catalog().reservations().empty());
        EXPECT_EQ(c.ended, Pairs().find("no copy sessions") != std::string::npos) << Pairs();
        for (std::size_t i = 0; i < 2; ++i) {
            const std::string text = failed.text(i);
            EXPECT_EQ(0u, text.find("Failed to create copies")) << text;
            EXPECT_EQ(!c.ended, text.find("are left for the next prepare of their sources") != std::string::npos)
                << text;
            if (!c.ended) {
                EXPECT_NE(std::string::npos, text.find("[100->300 101->301 ]")) << text;
            }
        }

        const Outcome again = Step("prepareDevices");
        EXPECT_EQ(0, again.rc) << again.text() << Log();
        EXPECT_EQ(1, again.status());
        EXPECT_EQ(1, again.status(1));
    }
}

// The session end right after the pair-control call fails: the process ends
// that session itself before its next one, never waiting for a lock it holds.
TEST_F(FaultedCallTest, AFailedSessionEndIsNotWaitedForByItsOwnProcess) {
    struct Case {
        const char* name;
        int engineId;
        std::vector<const char*> before;  // steps run clean first
        const char* entry;
        int status;
        int code;  // 90011: the library ends the session itself as it refuses
    } cases[] = {
        {"clone prepare", 28, {}, "prepareDevices", 1, 90012},
        {"snap activation", 5, {"prepareDevices"}, "snapDevices", 5, 90012},
        {"VP snap revert", 47, {"prepareDevices", "snapDevices"}, "revertSnaps", 22, 90012},
        {"clone prepare, the session gone with the refusal", 28, {}, "prepareDevices", 1, 90011},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The clean run gives the position, the faulted one runs on a fresh
        // seed brought to the same point.
        std::size_t skip = 0;
        for (int pass = 0; pass < 2; ++pass) {
            Fresh(c.engineId);
            for (const char* entry : c.before) ASSERT_EQ(0, Step(entry).rc) << entry << Log();
            Symsim("journal --clear");
            ClearLog();
            if (pass == 1) Fault("SymExit", c.code, static_cast<int>(skip));
            const Outcome o = Step(c.entry);
            if (pass == 0) {
                ASSERT_EQ(0, o.rc) << Log();
                skip = CallsBeforeAfterLastControl("SymExit");
                continue;
            }
            EXPECT_EQ(0, o.rc) << o.text() << Log();
            EXPECT_EQ(c.status, o.status());
            EXPECT_EQ(0u, LockAnswers());
            EXPECT_EQ(1u, LogCount("Ended the earlier session of this process whose SymExit() had failed"));
        }
    }
}

// A revert whose restore went through and whose next read failed says the
// sources were restored; one that failed before the restore does not, nor
// one whose restore was answered "already in that state" while the pairs
// read back are not restored: that answer is the failure named.
TEST_F(FaultedCallTest, ARevertFailingAfterTheRestoreSaysTheSourcesWereRestored) {
    struct Case {
        const char* name;
        int engineId;
        const char* fn;
        int code;
        int skip;       // calls of fn let through
        bool restored;  // the restore went through before the failure
    } cases[] = {
        {"clone, the wait after the restore", 28, "SymBcvQuery", 90011, 2, true},
        {"snap, the wait after the restore", 5, "SymBcvQuery", 90011, 2, true},
        {"mirror, the wait after the restore", 4, "SymBcvQuery", 90011, 2, true},
        {"snap, the check before the restore", 5, "SymBcvQuery", 90011, 0, false},
        {"clone, the restore answered already", 28, "SymDevListBcvControl", 194, 0, false},
        {"snap, the restore answered already", 5, "SymDevListBcvControl", 194, 0, false},
        {"VP snap, the restore answered already", 47, "SymDevListBcvControl", 194, 0, false},
        {"mirror, the restore answered already", 4, "SymDevListBcvControl", 194, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(c.engineId);
        for (const char* entry : {"prepareDevices", "snapDevices"}) ASSERT_EQ(0, Step(entry).rc) << entry << Log();
        const std::string before = Pairs();
        Fault(c.fn, c.code, c.skip);
        const Outcome o = Step("revertSnaps");
        EXPECT_EQ(23, o.status()) << o.text();
        EXPECT_EQ(60005, o.code());
        EXPECT_EQ(0u, o.text().find("RestoreCopy failed with error [")) << o.text();
        EXPECT_EQ(c.restored, o.text().find("the sources were restored") != std::string::npos) << o.text();
        EXPECT_TRUE(Names(o.text(), c.fn, c.code)) << o.text();
        if (!c.restored) {
            EXPECT_EQ(before, Pairs());
        }
        EXPECT_EQ(0, Step("revertSnaps").rc) << Log();
    }
}

// The closing call of a revert (after the restore) that fails once is made
// again: the pairs end as a finished revert leaves them.
TEST_F(FaultedCallTest, ARevertWhoseClosingCallFailsOnceClosesThePairs) {
    struct Case {
        const char* name;
        int engineId;
        const char* pair;  // the session afterwards
    } cases[] = {{"snap", 5, "snap 00100 -> 00400 state 3"}, {"VP snap", 47, "vpsnap 00100 -> 00300 state 3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string control;
        int skip = -1;
        for (int pass = 0; pass < 2; ++pass) {
            Fresh(c.engineId);
            for (const char* entry : {"prepareDevices", "snapDevices"}) ASSERT_EQ(0, Step(entry).rc) << Log();
            Symsim("journal --clear");
            if (pass == 1) Fault(control, 90011, skip);
            const Outcome o = Step("revertSnaps");
            EXPECT_EQ(0, o.rc) << o.text() << Log();
            EXPECT_EQ(22, o.status());
            EXPECT_NE(std::string::npos, Pairs().find(c.pair)) << Pairs();
            if (pass == 1) continue;
            for (const auto& l : Journal()) {
                const std::string fn = l.value("fn", "");
                if (fn.find("BcvControl") == std::string::npos) continue;
                skip = fn == control ? skip + 1 : 0;
                control = fn;
            }
            ASSERT_LE(0, skip);
        }
    }
}

// A failed call is named with its code beside the step's text, and advice to
// change the configuration comes only when the configuration is wanting.
TEST_F(FaultedCallTest, FailuresNameTheCallAndBlameTheConfigurationOnlyWhenItIsWanting) {
    struct Case {
        const char* name;
        int engineId;
        const char* before;  // a step run clean first, or null
        const char* fn;
        int code, skip;
        const char* entry;
        const char* text;  // the start of the failure text
    } cases[] = {
        {"group read", 5, nullptr, "SymDgShow", 90011, 0, "prepareDevices", "Failed to read device group ["},
        {"candidate read", 5, nullptr, "SymDevShow", 90011, 0, "prepareDevices",
         "No readable device was suitable to create snap of ["},
        {"source read of the clone selection", 28, nullptr, "SymDevShow", 90011, 0, "prepareDevices",
         "Failed to select target devices"},
        {"session start of the activation", 5, "prepareDevices", "SymInitV", 90012, 0, "snapDevices", ""},
        {"pair control of the activation", 28, "prepareDevices", "SymDevListBcvControl", 90004, 0, "snapDevices",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(c.engineId);
        if (c.before != nullptr) {
            ASSERT_EQ(0, Step(c.before).rc) << Log();
        }
        Fault(c.fn, c.code, c.skip);
        const Outcome o = Step(c.entry);
        EXPECT_NE(0, o.rc);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_NE(0, o.code(i));
            // A selection failure is said as it is under the snapshot whose
            // source it stopped at, after the words that it stopped there
            // under the other.
            const std::size_t at = o.text(i).find(c.text);
            EXPECT_TRUE(at == 0 || (at != std::string::npos &&
                                    o.text(i).rfind("Target selection for the batch stopped at", 0) == 0))
                << o.text(i);
            EXPECT_TRUE(Names(o.text(i), c.fn, c.code)) << o.text(i);
            EXPECT_EQ(std::string::npos, o.text(i).find("Please ")) << o.text(i);
        }
    }
    // The configuration wanting: a group without a free device of the kind.
    json array = Array();
    array["deviceGroups"][0]["members"] = json::array({Member("0200", "TGT")});
    Seed(json::array({array}));
    std::filesystem::remove(CatalogPath());
    // A new job of another engine type: the kept clone snapshots are not its.
    std::filesystem::remove(StatePath());
    job_ = Job(json::array({Snapshot("s0", "/dev/sdb", 5), Snapshot("s1", "/dev/sdc", 5, 12)}));
    const Outcome wanting = Step("prepareDevices");
    // Selection stops at the source it finds no target for: that snapshot
    // is told to add devices, the other that selection stopped at another
    // snapshot's source, each naming its own source device.
    std::size_t stopped = 2;
    for (std::size_t i = 0; i < 2; ++i)
        if (wanting.text(i).find("Please add or free up devices in device group [OM_Protection_Group]") == 0)
            stopped = i;
    ASSERT_NE(2u, stopped) << wanting.text(0) << "\n" << wanting.text(1);
    const std::string& other = wanting.text(1 - stopped);
    EXPECT_EQ(0u, other.find("Target selection for the batch stopped at source device [")) << other;
    const auto device = [](const std::string& text, const std::string& after) {
        const std::size_t at = text.find(after);
        return at == std::string::npos ? std::string() : text.substr(at + after.size(), text.find(']', at) - at - after.size());
    };
    const std::string stoppedAt = device(other, "stopped at source device [");
    EXPECT_FALSE(stoppedAt.empty()) << other;
    EXPECT_NE(stoppedAt, device(other, "this snapshot's source device [")) << other;
    EXPECT_EQ(std::string::npos, wanting.text().find(" failed with error ")) << wanting.text();
}

// Reservations of this job left by a run that ended without releasing them
// (killed) are its own: the next run takes them back at once. Another job's
// stay taken.
TEST_F(FaultedCallTest, AJobTakesBackItsOwnReservations) {
    struct Case {
        const char* name;
        int engineId;
        long long holder;
        std::vector<std::string> held;     // the targets reserved
        std::vector<std::string> targets;  // the targets of the next prepare
    } cases[] = {{"clone, this job's", 28, 5, {"00300", "00301"}, {"300", "301"}},
                 {"clone, another job's", 28, 6, {"00300", "00301"}, {"200", "201"}},
                 {"snap, this job's", 5, 5, {"00400", "00401"}, {"400", "401"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(c.engineId);
        std::vector<OMSO::CatalogReservation> held(2);
        held[0] = {kArray, c.held[0], "00100", c.holder, 11, 0};
        held[1] = {kArray, c.held[1], "00101", c.holder, 12, 0};
        ASSERT_EQ((std::vector<int>{1, 1}), Catalog().reserve(c.holder, held));
        const Outcome o = Step("prepareDevices");
        ASSERT_EQ(0, o.rc) << o.text() << Log();
        for (std::size_t i = 0; i < 2; ++i) {
            const std::string id = o.snaps[i]["metadata"].value("0", std::string());
            EXPECT_EQ(id.size() - c.targets[i].size() - 1, id.rfind("-" + c.targets[i])) << id;
        }
    }
}

}  // namespace
}  // namespace faulted_call_test
}  // namespace preparetest
