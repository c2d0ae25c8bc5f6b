// The plug-in's entry points through snaphost, as a host runs them: a process
// of its own, a SYMAPI home with the simulated library, a fresh simulator
// state directory and a host log file the test reads.
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "PluginJobFixture.h"

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace entry_points_test {

namespace {

using omtest::Result;

// Fixture whose tests run snaphost as a separate process and judge it from outside by three
// traces: the exit code, the JSON or text it prints, and the host log. Because the log gathers the
// output of successive runs, a test that searches it for one run calls ClearLog() first. Runs that
// reuse one job name their own --state file under dir_, which keeps the outcome of one entry point
// out of the next.
class EntryPointsTest : public omtest::PluginJobTest {
protected:
    EntryPointsTest() : PluginJobTest("snaphost-ep") {}

    // Three descriptors with an old error; with `identified`, each holds an
    // identifier as a prepare leaves one (of an array nothing seeded).
    static nlohmann::json ThreeSnapshots(bool identified = false) {
        // For i = 2 this yields snap2 on /dev/sdd, and with identified set the identifier
        // 000190101234-0102-0302. The old error 62033 is planted so that a test can tell whether a
        // run kept it or cleared it.
        nlohmann::json snaps = nlohmann::json::array();
        for (int i = 0; i < 3; ++i) {
            snaps.push_back({{"name", "snap" + std::to_string(i)},
                             {"sourcePath", "/dev/sd" + std::string(1, static_cast<char>('b' + i))},
                             {"engineType", 28},
                             {"errorCode", 62033},
                             {"errorText", "old error"}});
            if (identified) snaps.back()["metadata"] = {{"0", "000190101234-010" + std::to_string(i) + "-030" + std::to_string(i)}};
        }
        return snaps;
    }
};

// One expected row per batch entry point. The defaults describe an entry point that does nothing,
// so such a row needs only its name and an empty tag.
struct Entry {
    const char* name;
    const char* tag;  // "" = does nothing
    bool workflow = false;  // runs its workflow (checked by its own tests)
    // With three descriptors without identifiers: the result, and the status
    // each ends with (its error 62033 kept); -1 not checked here.
    int rcThree = 1;
    // Compared with each descriptor's status after the run with three; a negative value skips the
    // descriptor checks altogether, including the one on the kept error.
    int statusThree = 0;
    // A step after prepare: a descriptor without an identifier is not sent
    // (it keeps its status and error), one with an identifier is.
    bool actsOnIdentifier = false;
};
// Values follow the field order: name, tag, workflow, rcThree, statusThree, actsOnIdentifier. The
// export test builds its expected symbols from these names too, so a new row also changes the
// count of 17 there. Tags need not be unique: createRemoteSnaps logs under the tag of
// postSnapDevices, and deleteRemoteSnaps under that of deleteSnaps.
const Entry kEntries[] = {
    {"prepareDevices", "omso_prepareDevices_symm", true, 1, -1},
    {"prepareRemoteSnaps", "omso_prepareDevicesRemote_symm", true, 1, -1},
    {"unprepareDevices", ""},
    {"preSnapDevices", "omso_preSnapDevices_symm", true, 1, 0, true},
    {"snapDevices", "omso_snapDevices_symm", true, 1, 0, true},
    {"postSnapDevices", "omso_postSnapDevices_symm", true, 1, 0, true},
    {"createRemoteSnaps", "omso_postSnapDevices_symm", true, 1, 0, true},
    {"isMapped", ""},
    {"mapSnaps", "omso_mapSnaps_symm", true, 1, 0, true},
    {"unmapSnaps", "omso_unmapSnaps_symm", true, 1, 0, true},
    {"deleteSnaps", "omso_deleteSnaps_symm", true, 1, 0, true},
    {"deleteRemoteSnaps", "omso_deleteSnaps_symm", true, 1, 0, true},
    {"revertSnaps", "omso_revertSnaps_symm", true, 1, 0, true},
    {"reconcileSnaps", "omso_reconcileSnaps_symm", true, 1, 0, true},
    {"execSnapEngineOp", "omso_execSnapEngineOp_symm", true, 1, -1},
};

// Runs each row against an empty job, then a job of three with identifiers where the row asks for
// it, then a job of three without. The three job files are shared by all rows.
TEST_F(EntryPointsTest, EveryBatchEntryPointRunsByName) {
    const std::string empty = Job(nlohmann::json::array());
    const std::string three = Job(ThreeSnapshots());
    const std::string identified = Job(ThreeSnapshots(true));
    for (const auto& e : kEntries) {
        // An empty tag decides what counts as success below: an idle entry point returns 0 for
        // each batch, a working one returns 1 even for an empty batch.
        const bool idle = std::string(e.tag).empty();
        ClearLog();
        Result r = Snaphost(std::string("run ") + e.name + " --job " + empty);
        EXPECT_EQ(idle ? 0 : 1, r.rc) << e.name << r.err;
        // An empty batch must be turned down before any workflow starts, so no omso_ name may
        // appear in the log, whatever the row.
        EXPECT_EQ(std::string::npos, Log().find("omso_")) << e.name << "\n" << Log();

        if (e.actsOnIdentifier) {
            ClearLog();
            // The .id.state suffix keeps this run's state apart from the .state file of the run
            // below, which uses the same entry point with descriptors that were never prepared.
            // Only the start of the workflow is checked here, not the exit code.
            r = Snaphost(std::string("run ") + e.name + " --job " + identified + " --state " + dir_ + "/" + e.name +
                         ".id.state");
            EXPECT_NE(std::string::npos, Log().find(std::string("Beginning ") + e.tag)) << e.name << r.err;
        }
        ClearLog();
        r = Snaphost(std::string("run ") + e.name + " --job " + three + " --json --state " + dir_ + "/" + e.name + ".state");
        EXPECT_EQ(idle ? 0 : e.rcThree, r.rc) << e.name << r.err;
        const std::string log = Log();
        // This has to be tested before e.workflow: rows with actsOnIdentifier set workflow as
        // well, and the later branch would demand a "Beginning" line that a batch without
        // identifiers must not produce.
        if (e.actsOnIdentifier) {
            // Never prepared: nothing of the plug-in ran for them.
            EXPECT_EQ(std::string::npos, log.find("omso_")) << e.name << "\n" << log;
            // snap2 is the last of the three, so finding it shows that the refusal is reported
            // beyond the first descriptor.
            EXPECT_NE(std::string::npos, r.err.find("snap2: never prepared")) << e.name << r.err;
        } else if (idle) {
            EXPECT_EQ(std::string::npos, log.find("omso_")) << e.name;
        } else if (e.workflow) {
            EXPECT_EQ(std::string::npos, log.find("Operation not available")) << e.name << "\n" << log;
            EXPECT_NE(std::string::npos, log.find(std::string("Beginning ") + e.tag)) << e.name;
            // Leaves out the descriptor checks for prepareDevices, prepareRemoteSnaps and
            // execSnapEngineOp, the rows with statusThree at -1.
            if (e.statusThree < 0) continue;
        }
        // Nothing but the status was written into the descriptors.
        auto j = nlohmann::json::parse(r.out);
        // Reached by the idle rows and by those that act on identifiers. Both expect status 0 and
        // the planted 62033 still in place.
        for (const auto& s : j["snapshots"]) {
            EXPECT_EQ(e.statusThree, s["status"]) << e.name;
            EXPECT_EQ(62033, s["errorCode"]) << e.name;
        }
    }
}

// The plug-in exports its entry points and the SMI-S engine's classes a C++
// host links against: their members, virtual tables and type information;
// nothing else (the CIM client above all) leaves it.
TEST_F(EntryPointsTest, PluginExportsExactlyItsEntryPoints) {
    std::string out, err;
    // nm -D reads the dynamic symbol table, and --defined-only drops the symbols the plug-in
    // merely imports. A failure ends the test, since there would be no output to judge.
    ASSERT_EQ(0, OmProcess::system(std::string("nm -D --defined-only ") + OMSO_PLUGIN, out, err)) << err;
    std::set<std::string> cNames;
    std::istringstream lines(out);
    std::string line;
    // Mangled C++ names start with _Z, so the lines left over hold plain C names. The name is the
    // text after the last blank: "<address> T symm_version" gives symm_version.
    while (std::getline(lines, line))
        if (!line.empty() && line.find(" _Z") == std::string::npos) cNames.insert(line.substr(line.rfind(' ') + 1));
    // These two are exported but are not batch entry points, so kEntries does not hold them.
    std::set<std::string> expected = {"symm_version", "symm_isSupported"};
    for (const auto& e : kEntries) expected.insert(std::string("symm_") + e.name);
    // Fifteen rows plus the two names above. As a set drops duplicates, a name entered twice in
    // the table would show up here as a smaller count.
    EXPECT_EQ(17u, expected.size());
    // Comparing whole sets catches both a missing entry point and an extra C symbol.
    EXPECT_EQ(expected, cNames);

    // The C++ names, demangled: "<address> <type> <name with blanks>".
    ASSERT_EQ(0, OmProcess::system(std::string("nm -D --defined-only -C ") + OMSO_PLUGIN, out, err)) << err;
    // The classes, then the parameter records a host fills.
    const std::vector<std::string> classes = {"OM_SMIS_SNAP::Snapshot", "SmisAction",  "OmSmisJob",
                                              "OmCimUtil",              "OmSmisTracer", "OmCimConnection",
                                              "OmCimom",                "OmCimomParams", "OM_SMIS_SNAP::OmArrayParams",
                                              "_EternusLun",
                                              "_ReplicationPair",       "_ModListSyncParams",
                                              "CreateSynchronizedSet_PARAMS", "ModifySynchronizedSet_PARAMS",
                                              "DeleteSynchronizedSet_PARAMS",
                                              "OM_SMIS_SNAP::OmSnapParams", "OM_SMIS_SNAP::OmSnapViewParams"};
    // Tells whether a demangled name belongs to one of the listed classes: a member, one of its
    // tables or type records, or a construction vtable built for it.
    auto ofAClass = [&](const std::string& name) {
        for (const auto& c : classes) {
            // rfind with position 0 is a "starts with" test. The added "::" keeps OmCimom from
            // also matching the members of OmCimomParams.
            if (name.rfind(c + "::", 0) == 0) return true;
            for (const char* kind : {"vtable for ", "VTT for ", "typeinfo for ", "typeinfo name for "})
                if (name == kind + c) return true;
            // Such a name reads "construction vtable for Base-in-Derived", and it is the class
            // after "-in-" that has to be listed. The 4 is the length of "-in-"; the size check
            // comes first so that the subtraction cannot wrap below zero.
            if (name.rfind("construction vtable for ", 0) == 0 && name.size() > c.size() + 4 &&
                name.compare(name.size() - c.size() - 4, std::string::npos, "-in-" + c) == 0)
                return true;
        }
        return false;
    };
    std::set<std::string> cxx;
    std::istringstream demangled(out);
    while (std::getline(demangled, line)) {
        // A demangled name can contain blanks, so it is cut after the second blank and not after
        // the last: "<address> V vtable for SmisAction" gives "vtable for SmisAction". A line with
        // fewer than two blanks is skipped.
        const std::size_t first = line.find(' ');
        const std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
        if (second == std::string::npos) continue;
        const std::string name = line.substr(second + 1);
        // The demangled listing repeats the C entry points, which were already compared above and
        // belong to no class.
        if (expected.count(name)) continue;
        cxx.insert(name);
        EXPECT_TRUE(ofAClass(name)) << name;
        EXPECT_NE(0u, name.rfind("Pegasus::", 0)) << name;
    }
    // These are compared as whole strings, so the blanks and the std::__cxx11 spelling must match
    // what nm prints for a libstdc++ build.
    for (const char* must : {"typeinfo for SmisAction", "vtable for SmisAction", "vtable for OM_SMIS_SNAP::Snapshot",
                             "typeinfo for OM_SMIS_SNAP::Snapshot", "typeinfo for OmCimUtil", "typeinfo for OmSmisTracer",
                             "OmCimConnection::ConnectCimom()", "_EternusLun::_EternusLun()",
                             "_EternusLun::_EternusLun(_EternusLun const&)", "_EternusLun::_EternusLun(_EternusLun&&)", "OmCimUtil::GetHardwareIdCollectionPath(OmCimConnection&, std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >)"})
        EXPECT_EQ(1u, cxx.count(must)) << must;
    for (const char* must : {"_ReplicationPair::_ReplicationPair(_ReplicationPair const&)",
                             "_ReplicationPair::~_ReplicationPair()"})
        EXPECT_EQ(1u, cxx.count(must)) << must;
    // Every operation and lookup of the snapshot object and every command
    // of the volume, path and replica layers a host reaches.
    auto exported = [&](const std::string& member) {
        // The opening bracket ends the name, so ModifySync is not satisfied by
        // ModifySynchronizedSet. One overload is enough, whatever its parameters.
        for (const auto& n : cxx)
            if (n.rfind(member + "(", 0) == 0) return true;
        return false;
    };
    for (const char* op : {"PrepareSnap", "SnapCreate", "UnprepareSnap", "SnapRestore", "MapSnap", "UnmapSnap",
                           "SnapDelete", "IsSupported", "IsSnapMapped", "GetSnapStatus", "SnapSyncOp",
                           "CreateCloneVolume", "AttachCloneVolume", "DetachSnap", "CheckArrayExistence",
                           "GetSyncPathFromSource", "GetSyncPathFromTarget", "GetSyncPathFromTargetAndSource",
                           "GetSnapObjectProperty", "SetSnapObjectProperty", "SetArrayInfo", "SetSnapInfo",
                           "SetSnapViewInfo", "setErrorMsg"})
        EXPECT_TRUE(exported(std::string("OM_SMIS_SNAP::Snapshot::") + op)) << op;
    for (const char* command :
         {"AddPortsToHardwareIDCollection", "CreateStorageHardwareIDCollection", "DeleteHardwareIDCollection",
          "CreateStorageVolParams", "CreateStorageVolume", "DeleteVol", "DetachVol", "ExposePaths",
          "ExposeLUsToCollections", "HidePaths", "Hide3PARPath", "IsLunMapped", "ModifySync", "ReSync",
          "AttachModRep", "IsCopyTypeSupported", "PrepareCreateReplica", "CreateReplica", "CreateElementReplica",
          "PrepareCreateElementReplica", "ModifyListSynchronization", "ModifyReplicaSynchronization",
          "CreateSynchronizedSet", "ModifySynchronizedSet", "DeleteSynchronizedSet", "getEligibleTargetLuns",
          "getEligibleTargetLunsMode2", "IsLunAvailable", "filterLunsByDG", "CreateSynchronizationAspect",
          "CreateListSynchronizationAspect", "ModifySettingDefineState", "ModifyListSettingsDefineState"})
        EXPECT_TRUE(exported(std::string("SmisAction::") + command)) << command;
    // Nothing of the layers below leaves the plug-in.
    for (const auto& n : cxx)
        for (const char* inner : {"OMSYMAPI", "OMSO::", "pugi::", "curl_", "Pegasus::", "simarray::"})
            EXPECT_NE(0u, n.rfind(inner, 0)) << n;
}

// With the switch set to 1 each listed entry point reports success and leaves a fixed status, flag
// and mapped path. The table holds those outcomes; the two idle entry points are absent.
TEST_F(EntryPointsTest, PassThroughMarksTheBatchWithoutTouchingAnArray) {
    struct Case {
        const char* entry;
        // The descriptors start without a status, so "unchanged" is checked as 0.
        int status;  // -1: unchanged
        int flags;
        bool mapped;
    } cases[] = {
        {"prepareDevices", 1, 1, false},    {"prepareRemoteSnaps", 1, 1, false}, {"preSnapDevices", -1, 0, false},
        {"snapDevices", 5, 0, false},       {"postSnapDevices", -1, 0, false},   {"createRemoteSnaps", -1, 0, false},
        {"mapSnaps", 12, 0, true},          {"unmapSnaps", 14, 0, false},        {"deleteSnaps", 20, 0, false},
        {"deleteRemoteSnaps", 20, 0, false}, {"revertSnaps", 22, 0, false},      {"reconcileSnaps", -1, 0, false},
        {"execSnapEngineOp", 26, 0, false},
    };
    const std::string job = Job(ThreeSnapshots(true), {{"bSymmDebugPassThrough", 1}});
    for (const auto& c : cases) {
        ClearLog();
        // All rows share one job, so each gets its own state file; a row marked -1 can then expect
        // 0 whatever ran before it.
        Result r = Snaphost(std::string("run ") + c.entry + " --job " + job + " --json --state " + dir_ + "/" + c.entry +
                       ".state");
        ASSERT_EQ(0, r.rc) << c.entry << r.err << r.out;
        auto j = nlohmann::json::parse(r.out);
        ASSERT_EQ(3u, j["snapshots"].size());
        for (std::size_t i = 0; i < 3; ++i) {
            const auto& s = j["snapshots"][i];
            EXPECT_EQ(c.status < 0 ? 0 : c.status, s["status"]) << c.entry;
            // Unlike the runs refused in the first test, a pass-through run clears the planted
            // error, both code and text.
            EXPECT_EQ(0, s["errorCode"]) << c.entry;
            EXPECT_EQ("", s["errorText"]) << c.entry;
            EXPECT_EQ(c.flags, s["flags"]) << c.entry;
            // The mapped path expected is the descriptor's own source path, as ThreeSnapshots
            // builds it: i = 1 gives /dev/sdc.
            EXPECT_EQ(c.mapped ? "/dev/sd" + std::string(1, static_cast<char>('b' + i)) : "", s["mappedPath"])
                << c.entry;
        }
        const std::string log = Log();
        EXPECT_NE(std::string::npos, log.find("<<< SYMMETRIX PASS THROUGH TEST >>>")) << c.entry;
        EXPECT_EQ(std::string::npos, log.find("Operation not available")) << c.entry;
    }

    // Any other value leaves the test off.
    for (int value : {0, 2, -1}) {
        const std::string off = Job(ThreeSnapshots(true), {{"bSymmDebugPassThrough", value}});
        Result r = Snaphost("run snapDevices --job " + off + " --json");
        EXPECT_EQ(1, r.rc) << value;
        auto j = nlohmann::json::parse(r.out);
        // Status 6 with exit code 1, where the pass-through run of the same entry point gave 5 and
        // 0.
        EXPECT_EQ(6, j["snapshots"][0]["status"]) << value;
    }
}

// No simulated SAN is seeded here, so the answers come from a failed device lookup or from the
// switch: 1 makes each device supported, 2 makes each one foreign.
TEST_F(EntryPointsTest, IsSupportedWithoutDevices) {
    nlohmann::json snaps = {{{"name", "a"}, {"sourcePath", "/dev/simsd0"}, {"engineType", 28}},
                            {{"name", "b"}, {"sourcePath", "/dev/simsd1"}, {"engineType", 5}}};
    struct Case {
        nlohmann::json hostmod;
        int rc;
        std::string text;  // of snapshot a; "" when supported
    } cases[] = {
        {nlohmann::json::object(), 1, "Failed to get the array info from device name [/dev/simsd0]"},
        {{{"nSymmDebugPassThroughIsSupported", 1}}, 0, ""},
        {{{"nSymmDebugPassThroughIsSupported", 2}}, 1, "Physical device [/dev/simsd0] does not belong to Symmetrix"},
    };
    for (const auto& c : cases) {
        Result r = Snaphost("run isSupported --json --job " + Job(snaps, c.hostmod));
        EXPECT_EQ(c.rc, r.rc) << r.err;
        auto j = nlohmann::json::parse(r.out);
        EXPECT_EQ("symm_isSupported", j["entry"]);
        ASSERT_EQ(2u, j["snapshots"].size());
        EXPECT_EQ(c.text, j["snapshots"][0]["text"]);
        EXPECT_EQ(c.rc == 0 ? 0 : 1, j["snapshots"][1]["result"]);
        // The answer carries the descriptor's engineType back as snapType, which is why b was
        // given a type different from a's.
        EXPECT_EQ(5, j["snapshots"][1]["snapType"]);
    }
    // The log is not cleared in this test, so the line may stem from any of the three runs above.
    EXPECT_NE(std::string::npos, Log().find("omso_isSupported_symm Device [/dev/simsd1] Snap type [5]"));

    const std::string job = Job(snaps, {{"nSymmDebugPassThroughIsSupported", 1}});
    // The exported name symm_isSupported is accepted as well as the short one, and without --json
    // the answer is a readable table.
    Result table = Snaphost("run symm_isSupported --job " + job);
    EXPECT_EQ(0, table.rc);
    EXPECT_NE(std::string::npos, table.out.find("result: 0 (all supported)")) << table.out;
    // Asking changes no state: no state file is made, and show still says
    // that nothing has run on the job.
    EXPECT_FALSE(std::filesystem::exists(job + ".state"));
    const Result shown = omtest::run(SNAPHOST_BIN, "show --job " + job);
    EXPECT_EQ(74, shown.rc) << shown.out;
    EXPECT_NE(std::string::npos, shown.err.find("nothing has run on this job yet")) << shown.err;
}

TEST_F(EntryPointsTest, IsSupportedOnASeededSan) {
    // The example SAN: the local host sees Symmetrix device 0ABC as /dev/sdb
    // and a local ATA disk as /dev/sda; add an EMC device of another product.
    std::ifstream in(SYMSIM_EXAMPLE);
    nlohmann::json scenario = nlohmann::json::parse(in);
    // The product contains the word SYMMETRIX but does not start with it, and the vendor is EMC.
    // The refusal expected below shows that neither of these is enough to be supported.
    scenario["host"]["otherDevices"].push_back({{"pdev", "/dev/sdx"}, {"vendor", "EMC"}, {"product", "XSYMMETRIX"}});
    const std::string seed = dir_ + "/scenario.json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Symsim reads it.
    std::ofstream(seed) << scenario.dump();
    const Result seeded = Symsim("seed " + seed);
    ASSERT_EQ(0, seeded.rc) << seeded.err;

    nlohmann::json snaps = nlohmann::json::array();
    // One device of each kind: a Symmetrix, a foreign vendor, a foreign EMC product, and /dev/sdq,
    // for which no array info can be had. dev + 5 skips "/dev/", so the first is named ssdb.
    for (const char* dev : {"/dev/sdb", "/dev/sda", "/dev/sdx", "/dev/sdq"})
        snaps.push_back({{"name", std::string("s") + (dev + 5)}, {"sourcePath", dev}, {"engineType", 28}});
    auto job = [&](const nlohmann::json& hostmod) { return Job(snaps, hostmod, 5, {{"SanStateDir", state_}}); };
    // The message quotes the SCSI inquiry fields at their full width, 8 characters for the vendor
    // and 16 for the product, so callers must pass them padded with blanks.
    auto refused = [&](const std::string& dev, const std::string& vendor, const std::string& product) {
        return "omso_isSupported_symm Device [" + dev + "] does not belong to Symmetrix - found Vendor [" + vendor +
               "] Product [" + product + "]";
    };
    struct Case {
        nlohmann::json hostmod;
        // The exit code sums up the batch: 0 when all devices are supported, 1 when none is, 2
        // when the results are mixed, as in the first case with one of four.
        int rc;
        std::vector<int> results;
        std::vector<std::string> texts;
    } cases[] = {
        {nlohmann::json::object(), 2, {0, 1, 1, 1},
         {"", refused("/dev/sda", "ATA     ", "LOCAL DISK      "), refused("/dev/sdx", "EMC     ", "XSYMMETRIX      "),
          "Failed to get the array info from device name [/dev/sdq]"}},
        {{{"nSymmDebugPassThroughIsSupported", 1}}, 0, {0, 0, 0, 0}, {"", "", "", ""}},
        {{{"nSymmDebugPassThroughIsSupported", 2}}, 1, {1, 1, 1, 1},
         {"Physical device [/dev/sdb] does not belong to Symmetrix",
          "Physical device [/dev/sda] does not belong to Symmetrix",
          "Physical device [/dev/sdx] does not belong to Symmetrix",
          "Physical device [/dev/sdq] does not belong to Symmetrix"}},
    };
    for (const auto& c : cases) {
        // Needed for the inquiry check at the end of the loop: the first case does log inquiries,
        // and they would otherwise be found again in the later ones.
        ClearLog();
        Result r = Snaphost("run isSupported --json --job " + job(c.hostmod));
        EXPECT_EQ(c.rc, r.rc) << r.err << r.out;
        auto j = nlohmann::json::parse(r.out);
        ASSERT_EQ(4u, j["snapshots"].size());
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(c.results[i], j["snapshots"][i]["result"]) << i;
            EXPECT_EQ(c.texts[i], j["snapshots"][i]["text"]) << i;
        }
        // The pass-through test answers without any inquiry.
        const bool inquired = Log().find("SCSI Inquiry on physical path") != std::string::npos;
        // Only the first case has empty settings, so it alone must have sent an inquiry; the two
        // with the switch set must not.
        EXPECT_EQ(c.hostmod.empty(), inquired) << Log();
    }
}

}  // namespace

}  // namespace entry_points_test
