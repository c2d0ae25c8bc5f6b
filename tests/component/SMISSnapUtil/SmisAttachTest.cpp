// The replica attach command ("atmodrep") on an in-process smis-sim: which
// volumes it takes, what it sends per vendor and copy type, the
// synchronization path it answers, and its job's outcome. Seen from the
// request log, the provider's relations and the trace lines.
#include "OmSmisConfig.h"
#include "ReplicaPairTest.h"

#include <smissim/Fixtures.h>
#include <smissim/Jobs.h>

#include <host/OMPlatformInfo.h>
#include <host/SnapInfo.h>

#include <algorithm>
#include <cctype>
#include <optional>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace smis_attach_test {

using namespace Pegasus;

namespace {

// Drives AttachModRep with a vector of system, copy type, source and replica, then checks the
// result code, the path it hands back and what reached the simulated provider. The tests connect
// to a namespace, make their own volumes and, where a case needs it, set rates or queue a scripted
// job before the call. After a success the handed-back path is read again from the provider and
// followed to the replica, so a path to some other pair fails too. The cases are table rows that
// run in order on one fixture, so state a row leaves behind has to be cleared or kept out of the
// next row's way.
const char kAttachCluster[] = "0000020060C14A2C";
using AttachStrings = std::vector<std::string>;

// Adds the attach command and a way to check its answer to the volume-pair fixture. googletest
// builds a new fixture for each test, so nothing in it passes from one test to another, only from
// row to row within a test.
class AttachTest : public smistest::ReplicaPairTest {
protected:
    AttachTest() : ReplicaPairTest("attach-user", "Att4ch-Pw-51") {}

    // The path of the association the text names, as the provider reads it;
    // empty when it names none.
    std::string resolvedTarget(OmCimConnection& conn, const std::string& syncPath) {
        // Reads the association from the provider instead of picking the text apart, so the path
        // must name an instance that exists there. Callers therefore use this only after a result
        // of 0.
        CIMInstance rel = conn.GetInstance(CIMObjectPath(String(syncPath)));
        const Uint32 at = rel.findProperty(CIMName("SyncedElement"));
        if (at == PEG_NOT_FOUND) return std::string();
        CIMObjectPath target;
        rel.getProperty(at).getValue().get(target);
        // Normalised because callers compare it with normal(target), and two spellings of one path
        // would otherwise differ.
        return smissim::normalPath(target);
    }

    // One object serves all rows of a test, so a snap info pointer set on it stays until it is
    // replaced or set to null.
    SmisAction action;
};

// The refused rows vary one entry at a time: the system, the source or the replica. Refusals must
// leave the caller's path text untouched and send no attach; the one accepted row comes last, so
// no relation exists on the pair while the refusals run.
TEST_F(AttachTest, VolumesAreTakenOnlyByTheirWholeNameInTheNamedSystem) {
    OmCimConnection& conn = connect("root/ibm");
    options(0);
    const std::string source = makeVolume("root/ibm");
    const std::string target = makeVolume("root/ibm");
    const std::string name = property("root/ibm", target, "Name");
    // The same size on the cluster's other array, whose Name no volume of
    // this cluster has.
    smissim::loadFixtureText(*provider, R"({"namespace": "root/ibm", "instances": [{"class": "IBMTSSVC_StorageVolume",
        "properties": {"CreationClassName": "IBMTSSVC_StorageVolume", "DeviceID": "99", "SystemCreationClassName": "IBMTSSVC_IOGroup",
        "SystemName": "0000020060C14B3D:0", "Name": "60050768018106A4A8000000000000B3", "ElementName": "other",
        "BlockSize": 512, "NumberOfBlocks": 2097152}}]})", "other-array");
    // A copy that differs from the Name in letter case alone. The lambda takes unsigned char
    // because tolower is undefined for negative values.
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    struct Case {
        const char* what;
        AttachStrings args;
        int result;
    };
    // The partial Name loses its first and last character, as "ABCD" would become "BC", so a
    // prefix, suffix or substring match would wrongly accept it. The other system's Name stands in
    // the source entry, which checks that the source is looked up by the same rule as the replica.
    const std::vector<Case> cases = {
        {"three entries", {kAttachCluster, "5", source}, 650009},
        {"a part of the replica's Name", {kAttachCluster, "5", source, name.substr(1, name.size() - 2)}, 650015},
        {"the Name with more", {kAttachCluster, "5", source, name + "0"}, 650015},
        {"a whole Name of another system", {kAttachCluster, "5", "60050768018106A4A8000000000000B3", target}, 650015},
        {"an unknown system", {"NO-SUCH-SYSTEM", "5", source, target}, 650015},
        {"the whole Name in another case", {kAttachCluster, "5", source, lower}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each row, so the counts below belong to this call alone and not to the
        // set-up or an earlier row.
        server->log().clear();
        std::string syncPath = "keep";
        // The table is const; the call works on a copy and cannot alter a row.
        AttachStrings args = c.args;
        EXPECT_EQ(c.result, action.AttachModRep(conn, args, syncPath));
        // Only the short vector is refused before any request goes out. The 650015 rows are held
        // to less: lookups may appear in the log, but no attach.
        if (c.result == 650009) { EXPECT_TRUE(server->log().entries().empty()); }
        EXPECT_EQ(c.result == 0 ? 1u : 0u, callsOf("AttachReplica"));
        if (c.result != 0) {
            EXPECT_EQ("keep", syncPath);
        } else {
            EXPECT_EQ(normal(target), resolvedTarget(conn, syncPath));
        }
    }
}

// Compares the complete ordered parameter list, so a missing, extra or moved parameter fails the
// row. The rates can come from the snap descriptor or from a hostmod value, and the rows set these
// against each other.
TEST_F(AttachTest, IbmSvcSendsRatesGrainAndCopyTypeByTheRequestedType) {
    struct Case {
        const char* copyType;
        // An empty optional means the setting is never stored in the descriptor, which differs
        // from storing 0.
        std::optional<int> cleanSetting, backgroundSetting;  // the descriptor's
        const char* backgroundHostmod;                       // IBMSVC_FC_BACKGROUNDCOPYRATE, null: absent
        const char* grainHostmod;                            // IBMSVC_MAP_GRAIN_SIZE, null: absent
        AttachStrings sent;                                  // after SourceElement, TargetElement; "E" the ElementName
        const char* line;                                    // a line the call writes, null: none checked
    };
    const AttachStrings snap = {"BackgroundCopyRate:uint16:0", "CleanRate:uint16:0"};
    // Both lists are taken by value, so appending here leaves the shared snap list unchanged for
    // its next use.
    auto with = [](AttachStrings head, AttachStrings tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // In the first "5" row the clean rate 150 is replaced by 50, while the hostmod 70 wins over
    // the descriptor's 30. In the next, the hostmod -1 becomes 50 and does not fall back to that
    // 30. With no hostmod value, 20 and 30 go out as they are. Type "6" sends neither rate
    // although both are set. A grain of 128 becomes 256, 64 and 256 are kept, and 0 or -5 sends no
    // grain at all.
    const std::vector<Case> cases = {
        {"4", {}, {}, nullptr, nullptr, with(snap, {"E", "CopyType:uint16:4"}), "Setting Background copy rate to [0], Clean rate to [0]"},
        {"5", 150, 30, "70", nullptr,
         {"CleanRate:sint32:50", "BackgroundCopyRate:uint16:70", "Incremental:boolean:TRUE", "E", "CopyType:uint16:4"},
         "Invalid clean rate, setting to default rate 50"},
        {"5", {}, 30, "-1", nullptr,
         {"CleanRate:sint32:50", "BackgroundCopyRate:uint16:50", "Incremental:boolean:TRUE", "E", "CopyType:uint16:4"},
         "Invalid background rate, setting to default rate 50"},
        {"5", 20, 30, nullptr, nullptr,
         {"CleanRate:sint32:20", "BackgroundCopyRate:uint16:30", "Incremental:boolean:TRUE", "E", "CopyType:uint16:4"},
         "Array Config [SMCONFIG_NAME_IBMSVC_BACKGROUND_COPY_RATE : 30]"},
        {"6", 20, 30, nullptr, nullptr, {"E", "CopyType:uint16:5"},
         "Reverse FlashCopy requested, enabling FlashCopy mapping autodelete"},
        {"2", {}, {}, nullptr, nullptr, {"E", "CopyType:uint16:4"}, nullptr},
        {"4", {}, {}, nullptr, "128", with(snap, {"E", "GrainSize:uint16:256", "CopyType:uint16:4"}),
         "Invalid Map Grain Size [128] provided. Setting the default value 256"},
        {"2", {}, {}, nullptr, "64", {"E", "GrainSize:uint16:64", "CopyType:uint16:4"}, "Setting the Map GrainSize = [64]"},
        {"6", {}, {}, nullptr, "256", {"E", "GrainSize:uint16:256", "CopyType:uint16:5"}, nullptr},
        {"2", {}, {}, nullptr, "0", {"E", "CopyType:uint16:4"}, nullptr},
        {"2", {}, {}, nullptr, "-5", {"E", "CopyType:uint16:4"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("copy type ") + c.copyType + " grain " + (c.grainHostmod ? c.grainHostmod : "-") +
                     " hostmod rate " + (c.backgroundHostmod ? c.backgroundHostmod : "-"));
        // Drops the values the previous row set; without this a null column would not mean absent.
        OMPlatformInfo::reset();
        if (c.backgroundHostmod)
            OMPlatformInfo::setValue(OmSmisConfig::HostmodSection(), "IBMSVC_FC_BACKGROUNDCOPYRATE", c.backgroundHostmod);
        if (c.grainHostmod) OMPlatformInfo::setValue(OmSmisConfig::HostmodSection(), "IBMSVC_MAP_GRAIN_SIZE", c.grainHostmod);
        OMSO::HostSnapInfo host("snap");
        if (c.cleanSetting) host.setSnapConfigInt("SMCONFIG_NAME_IBMSVC_CLEAN_RATE", *c.cleanSetting);
        if (c.backgroundSetting) host.setSnapConfigInt("SMCONFIG_NAME_IBMSVC_BACKGROUND_COPY_RATE", *c.backgroundSetting);
        // The action gets the address of a local that lives for one pass of the loop, so it has to
        // be taken back before the pass ends.
        action.SetSnapInfo(&host);
        OmCimConnection& conn = connect("root/ibm");
        const std::string source = makeVolume("root/ibm");
        const std::string target = makeVolume("root/ibm");
        AttachStrings args = {kAttachCluster, c.copyType, source, target};
        std::string syncPath;
        EXPECT_EQ(0, action.AttachModRep(conn, args, syncPath));
        AttachStrings want = {"SourceElement:reference:" + normal(source), "TargetElement:reference:" + normal(target)};
        // The volumes are new in each row, so the table cannot hold the ElementName; "E" marks its
        // place and is filled in here.
        for (const std::string& s : c.sent)
            want.push_back(s == "E" ? "ElementName:string:" + property("root/ibm", target, "ElementName") : s);
        AttachStrings got = sentBy("AttachReplica");
        // Only the first two entries are references. The size test keeps an empty log from being
        // indexed, leaving the comparison below to report it.
        for (std::size_t i = 0; i < 2 && i < got.size(); ++i) {
            // References as the provider logs them, compared normalised.
            const std::size_t at = got[i].find(":reference:");
            // 11 is the length of ":reference:". For "SourceElement:reference:..." the marker
            // starts at 13, so the first 24 characters are kept and the rest is normalised.
            if (at != std::string::npos) got[i] = got[i].substr(0, at + 11) + normal(got[i].substr(at + 11));
        }
        EXPECT_EQ(want, got);
        if (c.line) { EXPECT_TRUE(host.logContains(c.line)) << c.line; }
        // Without a positive grain value the trace must not mention the grain either. The null
        // test comes first because atoi cannot take a null pointer.
        if (!c.grainHostmod || std::atoi(c.grainHostmod) <= 0) { EXPECT_FALSE(host.logContains("GrainSize")); }
        // Must be reached before host is destroyed. The checks above are EXPECTs, which carry on
        // after a failure; an ASSERT would return early and skip this.
        action.SetSnapInfo(nullptr);
    }
}

// Runs the same successful attach in five namespaces, which differ in the method called and the
// number of parameters sent.
TEST_F(AttachTest, EveryVendorAnswersThePairsSynchronizationPath) {
    struct Case {
        const char* ns;
        const char* system;
        const char* copyType;
        const char* method;
        std::size_t paramCount;
    };
    // The 7 for root/ibm is the two references plus the five entries copy type "5" adds: both
    // rates, Incremental, ElementName and CopyType.
    const Case cases[] = {
        {"root/ibm", kAttachCluster, "5", "AttachReplica", 7},
        {"root/tpd", "3PAR-1400123", "5", "AttachOrModifyReplica", 3},
        {"root/eva", "5000-1FE1-5000-A9F0", "4", "AttachReplica", 3},
        {"root/emc", "SYMMETRIX-+-000194900123", "5", "AttachOrModifyReplica", 3},
        {"root/LsiArray13", "60080e500023c7340000", "5", "AttachOrModifyReplica", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ns);
        OmCimConnection& conn = connect(c.ns);
        options(0);
        const std::string source = makeVolume(c.ns);
        const std::string target = makeVolume(c.ns);
        // The replica by its Name, the source by its path.
        AttachStrings args = {c.system, c.copyType, source, property(c.ns, target, "Name")};
        std::string syncPath;
        // Fatal, since after a failure there would be no relation path to read back.
        ASSERT_EQ(0, action.AttachModRep(conn, args, syncPath)) << cap.dump();
        EXPECT_EQ(c.paramCount, sentBy(c.method).size());
        EXPECT_EQ(normal(target), resolvedTarget(conn, syncPath)) << syncPath;
        // The trace uses this one label in every row, also where the method sent was
        // AttachReplica.
        EXPECT_TRUE(cap.contains("AttachOrModifyReplica: RetVal = 0 (0x0)"));
    }
}

// Each ending gets its own pair of volumes, so a relation left by the job that never ends cannot
// be met by the next row.
TEST_F(AttachTest, AJobThatDoesNotCompleteIsTheResultAndLeavesTheSyncPath) {
    struct Case {
        const char* ending;
        int result;
    };
    for (const Case& c : {Case{"failed", 10}, Case{"never", 650013}, Case{"done", 0}}) {
        SCOPED_TRACE(c.ending);
        OmCimConnection& conn = connect("root/ibm");
        const std::string source = makeVolume("root/ibm");
        const std::string target = makeVolume("root/ibm");
        // Queued before the call so that it shapes the answer to this row's attach: a job with the
        // given ending.
        provider->queueResult(smissim::scriptedResultFromJson(
            {{"method", "AttachReplica"}, {"handler", true}, {"job", {{"ending", c.ending}, {"polls", 2}}}}));
        AttachStrings args = {kAttachCluster, "5", source, target};
        std::string syncPath = "keep";
        EXPECT_EQ(c.result, action.AttachModRep(conn, args, syncPath));
        if (c.result == 0) {
            EXPECT_EQ(normal(target), resolvedTarget(conn, syncPath));
        } else {
            EXPECT_EQ("keep", syncPath);
        }
    }
}

// An attach run again reads the pair's relation first: one the provider
// shows made is attached already, one an earlier request's job is still
// making waits for it (the job's running state, named); neither sends
// anything. A relation gone after a failed job is not said to be left, and
// the attach run again sends.
TEST_F(AttachTest, AnAttachRunAgainReadsThePairsRelationFirst) {
    struct Case {
        const char* ns;
        const char* system;
        const char* method;
        const char* ending;  // the first run's job
        // Results of the first and the second call with the same arguments.
        int first, again;
        bool sentAgain;
        const char* says;  // in the run again's lines or its failure
    };
    // Where the first job never ends, the first call gives 650013 and the second gives 4 without
    // sending. Where it fails, the first gives 10, the relation is gone, and the second sends and
    // gives 0.
    const Case cases[] = {
        {"root/ibm", kAttachCluster, "AttachReplica", "done", 0, 0, false, "already attached"},
        {"root/ibm", kAttachCluster, "AttachReplica", "never", 650013, 4, false, "still being made (SyncState 2)"},
        {"root/ibm", kAttachCluster, "AttachReplica", "failed", 10, 0, true, "RetVal = 0"},
        {"root/tpd", "3PAR-1400123", "AttachOrModifyReplica", "done", 0, 0, false, "already attached"},
        {"root/tpd", "3PAR-1400123", "AttachOrModifyReplica", "failed", 10, 0, true, "RetVal = 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ns) + " " + c.ending);
        OmCimConnection& conn = connect(c.ns);
        options(0);
        const std::string source = makeVolume(c.ns);
        const std::string target = makeVolume(c.ns);
        provider->queueResult(smissim::scriptedResultFromJson(
            {{"method", c.method}, {"handler", true}, {"job", {{"ending", c.ending}, {"polls", 1}}}}));
        AttachStrings args = {c.system, "5", source, target};
        std::string syncPath;
        // Fatal because the second call means nothing unless the first ended as the row says.
        ASSERT_EQ(c.first, action.AttachModRep(conn, args, syncPath)) << cap.dump();
        // "Left" only where the provider shows the relation.
        EXPECT_EQ(c.first == 650013, action.JobFailure().find("is left on the array") != std::string::npos)
            << action.JobFailure();
        // The scripted job is meant for the first call only; the second must get the provider's
        // own answer. Log and trace are emptied with it, so the checks below see the second call
        // alone.
        provider->clearResults();
        server->log().clear();
        cap.clear();
        EXPECT_EQ(c.again, action.AttachModRep(conn, args, syncPath)) << cap.dump();
        EXPECT_EQ(c.sentAgain ? 1u : 0u, callsOf(c.method));
        // The text may be in either place: a success reports through the trace, while a refusal
        // can carry it in the job failure.
        EXPECT_TRUE(cap.contains(c.says) || action.JobFailure().find(c.says) != std::string::npos)
            << action.JobFailure() << cap.dump();
        if (c.again == 0) {
            EXPECT_EQ(normal(target), resolvedTarget(conn, syncPath)) << syncPath;
        }
    }
}

}  // namespace

}  // namespace smis_attach_test
