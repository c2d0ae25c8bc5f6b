// The copy front doors on the local road: the engine each snapshot type
// reaches, the unknown type, and the preparation steps of ReserveTarget,
// SplitCopy, RestoreCopy and SyncWaitTarget.
#include <functional>

#include "DoorsFixture.h"
#include "host/EvDebug.h"

namespace accesstest {
// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace local_doors_test {
namespace {

using Strings = std::vector<std::string>;

// Indexed by snapshot type, in the order kTechPairs uses, so both tables must change together.
// With the prefix "OMSYMAPI::SplitCopy", type 2 gives the tag "OMSYMAPI::SplitCopyClone".
const char* const kEngineSuffix[4] = {"BCV", "Snap", "Clone", "VPSnap"};

// A door run on one technology's pair, with the tag prefixes of its engines
// (the tag of the engine of type t is a prefix followed by kEngineSuffix[t]).
struct DoorCase {
    // Doubles as a key: the tests expect the debug step door + "Local" and the log tag
    // "OMSYMAPI::" + door, so it must match the method's name exactly.
    const char* door;
    std::function<int(OMSYMAPI&, const TechPair&)> run;
    // Two prefixes stand where a door's work may be logged under either tag. One hit is enough,
    // but hits under both must name the same type.
    Strings enginePrefixes;
};

// ReserveTarget has to stay at index 0, because the ReserveTarget tests take its prefixes as
// kDoors[0].enginePrefixes.
const DoorCase kDoors[] = {
    {"ReserveTarget",
     [](OMSYMAPI& api, const TechPair& p) {
         // A named request, since the door takes it by reference and may rewrite it, as it does
         // with a source given as a WWN. The target is left empty because choosing one is this
         // door's job.
         auto r = CreateRequest(p.source);
         return api.ReserveTarget(r);
     },
     {"OMSYMAPI::FindTarget", "OMSYMAPI::MatchTarget"}},
    {"CreateCopy",
     [](OMSYMAPI& api, const TechPair& p) {
         auto r = CreateRequest(p.source, p.target);
         return api.CreateCopy(r);
     },
     {"OMSYMAPI::CreateCopy"}},
    {"SplitCopy",
     [](OMSYMAPI& api, const TechPair& p) {
         auto r = SplitRequest(p.source, p.target);
         return api.SplitCopy(r);
     },
     {"OMSYMAPI::SplitCopy"}},
    {"DeleteCopy",
     [](OMSYMAPI& api, const TechPair& p) {
         auto r = DeleteRequest(p.source, p.target);
         return api.DeleteCopy(r);
     },
     {"OMSYMAPI::DeleteCopy"}},
    {"RestoreCopy",
     [](OMSYMAPI& api, const TechPair& p) { return api.RestoreCopy(RestoreRequest(p.source, p.target)); },
     {"OMSYMAPI::RestoreCopy"}},
    {"RestoreCleanup",
     [](OMSYMAPI& api, const TechPair& p) { return api.RestoreCleanup(CleanupRequest(p.source, p.target)); },
     {"OMSYMAPI::RestoreCleanup"}},
    {"SyncWaitTarget",
     [](OMSYMAPI& api, const TechPair& p) { return api.SyncWaitTarget(SyncWaitRequest(p.source, p.target)); },
     {"OMSYMAPI::SyncWait", "OMSYMAPI::QueryStatus"}},
};

// The engine type whose tags a set of tags holds (-1 none, -2 several).
int EngineReached(const std::set<std::string>& tags, const Strings& prefixes) {
    // Tags are compared whole, so the suffix "Snap" does not match a "VPSnap" tag. FindTargetClone
    // with MatchTargetClone gives 2; MatchTargetSnap with FindTargetClone sets found to 1 at t = 1
    // and returns -2 at t = 2.
    int found = -1;
    for (int t = 0; t < 4; ++t) {
        for (const auto& prefix : prefixes) {
            if (tags.count(prefix + kEngineSuffix[t]) == 0) continue;
            if (found != -1 && found != t) return -2;
            found = t;
        }
    }
    return found;
}

// Debug steps passed under the OMSYMAPI marker, in the order they ran. The recorded calls pile up
// until resetDebugBreakCalls, so a test resets them before the door it wants to look at.
Strings Steps() {
    Strings steps;
    for (const auto& c : EvDebug::debugBreakCalls())
        if (c.marker == "/tmp/SymmDebugOMSYMAPI") steps.push_back(c.step);
    return steps;
}

class LocalDoorsTest : public DoorsTest {};

// Runs each of the seven doors on each of the four pairs and tells the engine from the log tags
// alone.
TEST_F(LocalDoorsTest, EverySnapshotTypeReachesItsOwnEngine) {
    for (const DoorCase& door : kDoors) {
        for (const TechPair& pair : kTechPairs) {
            SCOPED_TRACE(std::string(door.door) + " " + pair.name);
            // Seeded again for every run, because doors such as DeleteCopy change the pair they
            // are given. The check below also needs a log without the former pair's engine tags,
            // or EngineReached would return -2.
            SeedPairs();
            EvDebug::resetDebugBreakCalls();
            m_api.m_context.eSnapshotType = static_cast<OMSYMAPISnapType>(pair.type);
            // The return code is dropped on purpose: the question is which engine was reached, not
            // whether it succeeded.
            door.run(m_api, pair);
            EXPECT_EQ(pair.type, EngineReached(Tags(), door.enginePrefixes)) << AllLines(*m_pLog);
            EXPECT_FALSE(m_pLog->contains("Unknown snapshot type"));
            const Strings steps = Steps();
            // Must be an ASSERT, since front() on an empty vector is undefined. Only the first
            // step is fixed; the engine may add others after it.
            ASSERT_FALSE(steps.empty());
            EXPECT_EQ(std::string(door.door) + "Local", steps.front());
        }
    }
}

TEST_F(LocalDoorsTest, AnUnknownSnapshotTypeGivesOneAndReachesNoEngine) {
    // The valid types are 0 to 3, so 4 is the first value past the end.
    m_api.m_context.eSnapshotType = static_cast<OMSYMAPISnapType>(4);
    for (const DoorCase& door : kDoors) {
        SCOPED_TRACE(door.door);
        SeedPairs();
        // The clone pair exists and is settled, so the failure comes from the type and not from
        // missing devices.
        EXPECT_EQ(OMSYMAPI_FAILURE, door.run(m_api, kTechPairs[2]));
        EXPECT_EQ(-1, EngineReached(Tags(), door.enginePrefixes)) << AllLines(*m_pLog);
        const std::string tag = std::string("OMSYMAPI::") + door.door;
        // SyncWaitTarget fails like the other doors but logs no line about the type, so its
        // silence is pinned here instead.
        if (std::string(door.door) == "SyncWaitTarget") {
            EXPECT_FALSE(m_pLog->contains("Unknown snapshot type")) << "the wait reports nothing";
        } else {
            EXPECT_TRUE(m_pLog->contains(tag, "Unknown snapshot type [4]")) << AllLines(*m_pLog);
        }
        // A refused type must also leave the sessions alone, so no control call may appear in the
        // journal.
        for (const auto& fn : Functions()) EXPECT_NE("SymDevListBcvControl", fn);
    }
}

// Runs the same delete through both overloads, form 0 with the bare element and form 1 with the
// list, and compares the library calls they cause.
TEST_F(LocalDoorsTest, OneElementDeleteActsAsAListOfOne) {
    m_api.m_context.eSnapshotType = OMSYMAPI_SNAPTYPE_CLONE;
    std::vector<nlohmann::json> calls[2];
    for (int form = 0; form < 2; ++form) {
        SeedPairs();
        _OMSYMAPIDeleteCopyParamsList list = DeleteRequest("0A1", "0B1");
        list.paramsList[0].bTerminateSession = true;
        const int rc = form == 0 ? m_api.DeleteCopy(list.paramsList[0]) : m_api.DeleteCopy(list);
        EXPECT_EQ(OMSYMAPI_SUCCESS, rc) << AllLines(*m_pLog);
        EXPECT_EQ(-1, PairState("0A1", "0B1")) << "the session is terminated";
        // Collected inside the loop, before the next round seeds the pair again. Both control
        // functions are asked for, so a call through either one counts.
        calls[form] = CallsOf({"SymDevListBcvControl", "SymLdevListBcvControl"});
    }
    // The single form makes exactly one control call; the ASSERT also keeps the index below within
    // calls[0].
    ASSERT_EQ(1u, calls[0].size());
    EXPECT_EQ(calls[1].size(), calls[0].size());
    EXPECT_EQ(calls[1][0]["args"], calls[0][0]["args"]);
}

class ReserveTargetDoorTest : public DoorsTest {
protected:
    void SetUp() override {
        DoorsTest::SetUp();
        m_api.m_context.eSnapshotType = OMSYMAPI_SNAPTYPE_CLONE;
        _OMSYMAPIDevInfo dev;
        // The WWN is read from the array instead of being written down here. The tests cut and
        // extend it around its length of 32, so that length is asserted first.
        ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.GetDevPropsFromDevName("000A1", dev, false));
        m_sWWN = dev.sSymDevWWN;
        ASSERT_EQ(32u, m_sWWN.size());
        // Comes after the lookup: the tests read the journal from its start, and no call made by
        // the lookup may be left in it.
        SeedPairs();
    }
    // Sync types in call order; a call without the argument shows up as -1 instead of vanishing
    // from the list.
    std::vector<int> SyncTypes() {
        std::vector<int> types;
        for (const auto& c : Calls("SymSync")) types.push_back(c["args"].value("syncType", -1));
        return types;
    }
    std::string m_sWWN;
};

TEST_F(ReserveTargetDoorTest, SyncsAllDataThenPhysicalDevicesBeforeSelecting) {
    auto request = CreateRequest("0A1");
    m_api.ReserveTarget(request);
    EXPECT_EQ((std::vector<int>{1, 16}), SyncTypes());
    const Strings fns = Functions();
    // Two syncs and at least one call of the selection; it also guards the two indexes below.
    ASSERT_GE(fns.size(), 3u);
    EXPECT_EQ("SymSync", fns[0]) << "nothing is read before the syncs";
    EXPECT_EQ("SymSync", fns[1]);
    EXPECT_EQ(2, EngineReached(Tags(), kDoors[0].enginePrefixes)) << AllLines(*m_pLog);

    // Host configuration may name other sync types, or none.
    SetHostmod("bSymmSyncBeforePrepare1", "6");
    // A value of 0 leaves the sync out altogether and does not send type 0, so only the 6 of the
    // first setting remains.
    SetHostmod("bSymmSyncBeforePrepare2", "0");
    ClearJournal();
    auto again = CreateRequest("0A1");
    m_api.ReserveTarget(again);
    EXPECT_EQ((std::vector<int>{6}), SyncTypes());
}

TEST_F(ReserveTargetDoorTest, AKnownDeviceWWNIsTranslatedBeforeSelection) {
    auto request = CreateRequest(m_sWWN);
    // A plain name in second place shows that only the WWN is replaced, that the order is kept,
    // and that "0A2" is not padded to five digits.
    request.paramsList.push_back(CreateRequest("0A2").paramsList[0]);
    m_api.ReserveTarget(request);
    ASSERT_EQ(2u, request.paramsList.size());
    EXPECT_EQ("000A1", request.paramsList[0].sSourceDevName);
    EXPECT_EQ("0A2", request.paramsList[1].sSourceDevName);
    EXPECT_TRUE(m_pLog->contains("OMSYMAPI::ReserveTarget", "Device WWN [" + m_sWWN +
                                                                "] translates to Symmetrix Device [000A1] from "
                                                                "Array ID [" + kArray + "]"))
        << AllLines(*m_pLog);
    EXPECT_EQ((std::vector<int>{1, 16}), SyncTypes());
}

TEST_F(ReserveTargetDoorTest, AnUnknownWWNStopsTheDoorWithTheTranslationsCode) {
    // 22 characters kept plus 10 new ones make 32 again, so the name still counts as a WWN and the
    // lookup is really tried.
    const std::string unknown = m_sWWN.substr(0, 22) + "3030464646";  // device 00FFF
    auto request = CreateRequest(unknown);
    request.paramsList.push_back(CreateRequest("0A2").paramsList[0]);
    EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, m_api.ReserveTarget(request));
    EXPECT_TRUE(m_pLog->contains("OMSYMAPI::ReserveTarget",
                                 "Failed to get device properties for device [" + unknown + "]"));
    EXPECT_EQ(unknown, request.paramsList[0].sSourceDevName);
    EXPECT_EQ("0A2", request.paramsList[1].sSourceDevName);
    // The single SymDevShow is the failed lookup itself, which proves that names are translated
    // before the syncs start.
    EXPECT_EQ((Strings{"SymDevShow"}), Functions()) << "no sync, no selection";
    EXPECT_EQ(-1, EngineReached(Tags(), kDoors[0].enginePrefixes));
}

TEST_F(ReserveTargetDoorTest, NamesOfOtherLengthsPassUnchanged) {
    // 31 and 33 characters, one to each side of 32: only a name of exactly 32 is treated as a WWN.
    for (const std::string& name : {m_sWWN.substr(0, 31), m_sWWN + "0"}) {
        SCOPED_TRACE(name.size());
        ClearJournal();
        m_pLog->clear();
        auto request = CreateRequest(name);
        m_api.ReserveTarget(request);
        EXPECT_EQ(name, request.paramsList[0].sSourceDevName);
        EXPECT_FALSE(m_pLog->contains("translates to Symmetrix Device"));
        EXPECT_FALSE(m_pLog->contains("Parsing Symmetrix Device WWN"));
        EXPECT_EQ((std::vector<int>{1, 16}), SyncTypes()) << "the door went on to the selection";
    }
}

class SplitCopyDoorTest : public DoorsTest {};

TEST_F(SplitCopyDoorTest, AForcedCheckpointNeedsDevices) {
    m_api.m_context.eSnapshotType = OMSYMAPI_SNAPTYPE_CLONE;
    // All three flags on, then each one off in turn, then all off: the checkpoint is required only
    // when the three are set together.
    const struct {
        bool srdf, both, force;
    } cases[] = {{true, true, true}, {false, true, true}, {true, false, true}, {true, true, false}, {false, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.srdf << c.both << c.force);
        m_pLog->clear();
        m_api.m_context.bUseSRDF = c.srdf;
        m_api.m_context.bActivateBothSides = c.both;
        m_api.m_context.bForceCheckpointInSnapPhase = c.force;
        auto empty = SplitRequest("", "");
        // The code is the same in every case, so the tag of the "No devices specified" line has to
        // tell whether the door or the clone engine refused the empty list.
        EXPECT_EQ(OMSYMAPI_FAILURE, m_api.SplitCopy(empty));
        const bool bRequired = c.srdf && c.both && c.force;
        EXPECT_EQ(bRequired, m_pLog->contains("OMSYMAPI::SplitCopy", "No devices specified")) << AllLines(*m_pLog);
        EXPECT_EQ(!bRequired, m_pLog->contains("OMSYMAPI::SplitCopyClone", "No devices specified"))
            << "the engine has the empty list";
    }
}

TEST_F(SplitCopyDoorTest, AForcedCheckpointRunsBeforeTheSplitAndAFailedOneSplitsNothing) {
    m_api.m_context.eSnapshotType = OMSYMAPI_SNAPTYPE_CLONE;
    m_api.m_context.bUseSRDF = true;
    m_api.m_context.bActivateBothSides = true;
    m_api.m_context.bForceCheckpointInSnapPhase = true;
    SetHostmod("nSymmMountRetryAttempts", "2");
    const struct {
        const char* what;
        const char* source;
        // Goes into nR1CycleNumber: cycle 0 counts as reached at once, while 1000000 is not
        // reached before the door gives up.
        unsigned cycle;
        bool reached;
    } cases[] = {
        {"reached", "0A1", 0, true},
        {"never reached", "0A1", 1000000, false},
        {"unreadable device", "0FFF", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SeedPairs();
        // Has to follow SeedPairs, which leaves the clone activated; a split needs a session that
        // is still waiting for activation.
        SetPairState("0A1", "0B1", 3, "clone");  // created, not yet activated
        ClearJournal();
        m_pLog->clear();
        auto request = SplitRequest(c.source, "0B1");
        request.paramsList[0].nR1CycleNumber = c.cycle;
        const int rc = m_api.SplitCopy(request);
        EXPECT_EQ(c.reached, m_pLog->contains("OMSYMAPI::RDFACheckpoint", "Checkpoint completed for source devices"))
            << AllLines(*m_pLog);
        // Over SRDF the activation reads the copies on both arrays first (the
        // seeded pairs' other copies stop it there); that it was asked for at
        // all is what counts here.
        EXPECT_EQ(c.reached, m_pLog->contains("OMSYMAPI::SplitCopyClone", "Activate clone of source devices"))
            << AllLines(*m_pLog);
        // A cycle not reached and an unreadable device end alike: the engine logs nothing, no
        // control call is made and the door returns its general failure code.
        if (!c.reached) {
            EXPECT_EQ(0u, Tags().count("OMSYMAPI::SplitCopyClone"));
            EXPECT_TRUE(CallsOf({"SymDevListBcvControl", "SymLdevListBcvControl"}).empty());
            EXPECT_EQ(OMSYMAPI_FAILURE, rc);
            EXPECT_TRUE(m_pLog->contains("OMSYMAPI::SplitCopy", "Failed to complete SRDF/A checkpoint"));
        }
    }
}

class RestoreCopyDoorTest : public DoorsTest {
protected:
    // Index of the first captured line of the tag (-1 none).
    int FirstLineOf(const std::string& tag) {
        // The index serves as a position in time. Two results can be compared only if the log was
        // not cleared between the calls.
        const auto records = m_pLog->records();
        for (std::size_t i = 0; i < records.size(); ++i)
            if (records[i].tag == tag) return static_cast<int>(i);
        return -1;
    }
};

TEST_F(RestoreCopyDoorTest, StaleRestoresAreCleanedUpFirstOnlyWhenConfigured) {
    m_api.m_context.eSnapshotType = OMSYMAPI_SNAPTYPE_CLONE;
    const struct {
        // Of the values tried only "1" turns the clean-up on; "-1" does not, so being non-zero is
        // not enough.
        const char* value;  // bSymmRestoreCleanupAll; null absent
        bool cleanup;
        bool failCleanup;
    } cases[] = {{nullptr, false, false}, {"0", false, false}, {"-1", false, false}, {"1", true, false},
                 {"1", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "absent");
        SetHostmod("bSymmRestoreCleanupAll", c.value ? c.value : "");
        SeedPairs();
        // The clean-up's read of the source fails; the revert reads it again.
        if (c.failCleanup) Fault("SymDevShow", 4711, 1);
        m_api.RestoreCopy(RestoreRequest("0A1", "0B1"));
        const int cleanup = FirstLineOf("OMSYMAPI::RestoreCleanupAll");
        const int revert = FirstLineOf("OMSYMAPI::RestoreCopyClone");
        EXPECT_EQ(c.cleanup, m_pLog->contains("OMSYMAPI::RestoreCopy",
                                              "Reg key enabled to cleanup any existing stale restore session(s) "
                                              "for the source."));
        EXPECT_EQ(c.cleanup, cleanup >= 0) << AllLines(*m_pLog);
        // Holds for the failed clean-up too: its error does not stop the restore.
        ASSERT_GE(revert, 0) << "the revert runs" << AllLines(*m_pLog);
        // Without a clean-up the index is -1, which is below any revert line, so the order is
        // compared only when one ran.
        if (c.cleanup) {
            EXPECT_LT(cleanup, revert);
        }
        if (c.failCleanup) {
            EXPECT_TRUE(m_pLog->contains("OMSYMAPI::RestoreCleanupAll", "Failed to get device properties"))
                << AllLines(*m_pLog);
        }
    }
}

class SyncWaitDoorTest : public DoorsTest {};

TEST_F(SyncWaitDoorTest, AFailedWaitIsLoggedWithTheCodeItFailedWith) {
    // The words of the log line, by snapshot type; they differ from the engine suffixes, as with
    // "snapshot" for type 1 and "VP Snap" for type 3.
    const char* const kWords[4] = {"mirror", "snapshot", "clone", "VP Snap"};
    // Library states the waits take as invalid: mirror 10 (engine 11), the
    // others 4.
    const long long kInvalid[4] = {10, 4, 4, 4};
    for (const TechPair& pair : kTechPairs) {
        SCOPED_TRACE(pair.name);
        m_api.m_context.eSnapshotType = static_cast<OMSYMAPISnapType>(pair.type);
        // Ends at the open bracket so that each half can add its own code. For the clone pair the
        // first half expects "Failed to poll for status of clone device [0B1] Error [1 : Internal
        // error]".
        const std::string line = std::string("Failed to poll for status of ") + kWords[pair.type] + " device [" +
                                 pair.target + "] Error [";

        SetPairState(pair.source, pair.target, kInvalid[pair.type], pair.name);
        m_pLog->clear();
        // The query itself succeeds here and only the state is bad, so the door gives its own
        // failure code and not the library's.
        EXPECT_EQ(OMSYMAPI_FAILURE, m_api.SyncWaitTarget(SyncWaitRequest(pair.source, pair.target)));
        EXPECT_TRUE(m_pLog->contains("OMSYMAPI::SyncWaitTarget", line + "1 : Internal error]")) << AllLines(*m_pLog);

        // A query the library refuses: the line names the library's code,
        // though asking for its text starts a session of its own.
        Fault("SymBcvQuery", 4711, 1);
        // Drops the line of the first half, so that the next check can only be met by the refused
        // query.
        m_pLog->clear();
        EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, m_api.SyncWaitTarget(SyncWaitRequest(pair.source, pair.target)));
        // The text after the code is left open, as it comes from the library.
        EXPECT_TRUE(m_pLog->contains("OMSYMAPI::SyncWaitTarget", line + "4711 : ")) << AllLines(*m_pLog);
        // The stored code must outlive the session opened to fetch the text; if that session reset
        // it, the caller would lose the cause of the failure.
        EXPECT_EQ(4711, m_api.m_nSymAPIErrCode);
    }
}

}  // namespace
}  // namespace local_doors_test
}  // namespace accesstest
