// Prepare through snaphost on a seeded simulated SAN, as a host runs it: the
// sources found through the host's device tree, targets reserved with the
// host snap service, the copies created on the simulated array, and the
// identifiers written back.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <map>
#include <set>

#include "PrepareFixture.h"

namespace preparetest {
// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace prepare_test {
namespace {

class PrepareTest : public SanJobTest {
protected:
    // `hosts` snaphost processes at once, host h preparing two clones of
    // /dev/sd<b+2h> and /dev/sd<c+2h>, with the host sleep scaled to real time
    // so that their waits for locks and registrations interleave.
    std::vector<std::future<Result>> PrepareAtOnce(int hosts, const std::string& extraArgs) {
        std::vector<std::string> jobs;
        for (int h = 0; h < hosts; ++h) {
            const std::string a(1, static_cast<char>('b' + 2 * h)), b(1, static_cast<char>('c' + 2 * h));
            jobs.push_back(Job(json::array({Snapshot("h" + std::to_string(h) + "a", "/dev/sd" + a, 28, 10 * h + 1),
                                            Snapshot("h" + std::to_string(h) + "b", "/dev/sd" + b, 28, 10 * h + 2)}),
                               {{"nSymmPrepareRetryAttempts", 30}, {"nSymmDBLockRetryAttempts", 1000}}, 100 + h,
                               {{"VirtualSleepRealMsPerSec", 1}}));
        }
        std::vector<std::future<Result>> runs;
        for (const auto& job : jobs)
            runs.push_back(std::async(std::launch::async, [this, job, extraArgs] {
                return Snaphost("run prepareDevices --json --job " + job + extraArgs);
            }));
        return runs;
    }
};

TEST_F(PrepareTest, EachTechnologyPreparesItsCopyAndWritesTheIdentifier) {
    struct Case {
        int engineId;
        const char* identifier;
        const char* pair;  // the copy session the array now holds
    } cases[] = {
        {28, "000190101234-100-300", "clone 00100 -> 00300 state 13"},
        {4, "000190101234-100-300", "mirror 00100 -> 00300 state 2"},
        {5, "000190101234-100-400", "snap 00100 -> 00400 state 6"},
        {47, "000190101234-100-300", "vpsnap 00100 -> 00300 state 6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.engineId);
        Seed(json::array({Array()}));
        const std::string job = Job(json::array({Snapshot("s0", "/dev/sdb", c.engineId)}));
        int rc = -1;
        json snaps = RunEntry("prepareDevices", job, rc, "--keep-reservations");
        ASSERT_EQ(0, rc) << Log();
        ASSERT_EQ(1u, snaps.size());
        EXPECT_EQ(1, snaps[0]["status"]);
        EXPECT_EQ(1, snaps[0]["flags"].get<int>() & 1);
        EXPECT_EQ(c.identifier, snaps[0]["metadata"]["0"]);
        EXPECT_NE(std::string::npos, Pairs().find(c.pair)) << Pairs();
        EXPECT_EQ(std::string::npos, Log().find(kPassword));

        // The registry holds the target for the job; the catalogue the identifier.
        const std::string target = std::string(c.identifier).substr(17);
        bool held = false;
        for (const auto& r : Catalog().reservations(kArray)) held |= r.jobId == 5 && r.target == target;
        EXPECT_TRUE(held);
        bool stored = false;
        for (const auto& s : Catalog().snapshots(c.engineId)) stored |= s.identifier == c.identifier;
        EXPECT_TRUE(stored);
        std::filesystem::remove(CatalogPath());
    }
}

TEST_F(PrepareTest, RefusedRegistrationsAreRetriedAfterTheConfiguredWaits) {
    struct Case {
        const char* what;
        json hostmod;
        int refusals;
        std::size_t attempts;
        std::vector<unsigned> waitsMs;
        bool prepared;
    } cases[] = {
        {"two refusals, defaults", json::object(), 2, 3, {10000, 10000}, true},
        {"always refused, defaults", json::object(), 1000, 10, std::vector<unsigned>(9, 10000), false},
        {"three attempts", {{"nSymmPrepareRetryAttempts", 3}}, 1000, 3, {10000, 10000}, false},
        {"zero attempts are one", {{"nSymmPrepareRetryAttempts", 0}}, 1000, 1, {}, false},
        {"a wait of 0 sleeps 1 s", {{"nSymmPrepareRetryAttempts", 2}, {"nSymmPrepareRetryWaitSecs", 0}}, 1, 2, {1000},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Seed(json::array({Array()}));
        std::filesystem::remove(CatalogPath());
        Catalog().setFault("refuse", 0, "", c.refusals);
        ClearLog();
        Symsim("journal --clear");
        const std::string job = Job(json::array({Snapshot("s0", "/dev/sdb"), Snapshot("s1", "/dev/sdc", 28, 12)}),
                                    c.hostmod);
        int rc = -1;
        json snaps = RunEntry("prepareDevices", job, rc);
        EXPECT_EQ(c.prepared ? 0 : 1, rc);
        EXPECT_EQ(c.attempts, LogCount("] to identify target devices for mount points [/dev/sdb /dev/sdc ]"));
        std::vector<unsigned> waits;
        for (unsigned ms : {1000u, 10000u})
            for (std::size_t n = LogCount("Virtual sleep [" + std::to_string(ms) + " ms]"); n > 0; --n)
                waits.push_back(ms);
        EXPECT_EQ(c.waitsMs, waits);
        for (const auto& s : snaps) {
            if (c.prepared) {
                EXPECT_EQ(1, s["status"]);
            } else {
                EXPECT_EQ(0, s["status"]);
                EXPECT_EQ(62008, s["errorCode"]);
                EXPECT_EQ("Failed to reserve target devices", s["errorText"]);
            }
        }
        if (!c.prepared) {
            EXPECT_EQ(0u, Calls("BcvControl")) << "no copy without a reservation";
            EXPECT_NE(std::string::npos, Pairs().find("no copy sessions"));
        }
    }
}

// A batch failure after the sources were identified makes nothing; an array
// library that cannot be loaded leaves every snapshot in the prepare's
// failure status, the others write only their error.
TEST_F(PrepareTest, BatchFailuresAfterIdentificationMakeNothing) {
    struct Case {
        const char* what;
        const char* catalogFault;  // "" none
        const char* library;       // the SYMAPI library the host names; "": no SYMAPI home
        bool freeTargets;
        int status;
        int error;
        const char* text;  // "" = the error text is not checked
    } cases[] = {
        {"engine object not built", "", "libnone.so", true, 2, 62031, "Failed to initialize SYMAPI"},
        {"no SYMAPI home", "", "", true, 2, 62031, "Failed to initialize SYMAPI"},
        {"snap service query fails", "getVolumeSnaps", "libsymapi64.so", true, 0, 0, ""},
        {"no target to reserve", "", "libsymapi64.so", false, 0, 62102, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        json array = Array();
        if (!c.freeTargets) array["deviceGroups"][0]["members"] = json::array();
        Seed(json::array({array}));
        std::filesystem::remove(CatalogPath());
        if (*c.catalogFault) Catalog().setFault(c.catalogFault, 60321, "down", 1);
        const std::string job = Job(json::array({Snapshot("s0", "/dev/sdb"), Snapshot("s1", "/dev/sdc", 28, 12)}));
        json doc = json::parse(std::ifstream(job));
        if (*c.library) doc["hostConfigValues"]["EventManager"]["SYMAPI_LIB_NAME"] = c.library;
        else doc["hostConfigValues"]["EventManager"].erase("SYMAPI_HOME_DIR");
        std::ofstream(job) << doc.dump();
        ClearLog();
        int rc = -1;
        json snaps = RunEntry("prepareDevices", job, rc);
        EXPECT_EQ(1, rc);
        for (const auto& s : snaps) {
            EXPECT_EQ(c.status, s["status"]);
            EXPECT_EQ(c.error, s["errorCode"]);
            if (*c.text) {
                EXPECT_EQ(c.text, s["errorText"]);
            }
            EXPECT_FALSE(s["metadata"].contains("0"));
        }
        EXPECT_NE(std::string::npos, Log().find("Attempting to prepare snapshot for mount points [/dev/sdb /dev/sdc ]"));
        EXPECT_EQ(0u, Calls("BcvControl"));
    }
}

// What every file of the SAN's state directory is: its size and when it
// last changed.
std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>> Listing(const std::string& dir) {
    std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files[e.path().string()] = {e.file_size(), e.last_write_time()};
    return files;
}

// The catalogue and the host log are held to the state file's rules: a path
// that is not theirs to use is refused (74) before the plug-in is loaded,
// and the run writes nothing anywhere: no host log, state file or
// catalogue, nothing on the simulated SAN; the same job with its own files
// writes each of them.
TEST_F(PrepareTest, HostFilesThatAreNotOursAreRefusedBeforeAnythingRuns) {
    Seed(json::array({Array()}));
    const std::string foreign = dir_ + "/app.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(foreign.c_str(), &db));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "CREATE TABLE accounts(id INTEGER PRIMARY KEY, owner TEXT);"
                                          "INSERT INTO accounts(owner) VALUES('someone')",
                                      nullptr, nullptr, nullptr));
    sqlite3_close(db);
    const std::string foreignBytes = omtest::readFile(foreign);
    const std::string fifo = dir_ + "/fifo", deviceLink = dir_ + "/device-link", fifoLink = dir_ + "/fifo-link",
                      folder = dir_ + "/folder", nowhere = dir_ + "/no-folder";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    ASSERT_EQ(0, ::symlink("/dev/null", deviceLink.c_str()));
    ASSERT_EQ(0, ::symlink(fifo.c_str(), fifoLink.c_str()));
    std::filesystem::create_directory(folder);
    const struct {
        const char* setting;
        std::string path;
        std::string why;  // after "<file> <path>"
    } cases[] = {
        {"SnapCatalog", foreign,
         " is not a snapshot catalogue: it is a database of another application (schema version 0 with tables of "
         "its own)"},
        {"SnapCatalog", fifo, " is a FIFO, not a regular file; refused"},
        {"SnapCatalog", deviceLink, " is a symbolic link to a device, not a regular file; refused"},
        {"SnapCatalog", fifoLink, " is a symbolic link to a FIFO, not a regular file; refused"},
        {"SnapCatalog", nowhere + "/catalog.db", ": there is no folder " + nowhere},
        {"SnapCatalog", folder, " is a directory; name a file in it"},
        {"LogFile", foreign, " is a SQLite database, not a log; refused"},
        {"LogFile", fifo, " is a FIFO, not a regular file; refused"},
        {"LogFile", deviceLink, " is a symbolic link; refused: it is never written through one"},
        {"LogFile", fifoLink, " is a symbolic link; refused: it is never written through one"},
        {"LogFile", nowhere + "/host.log", ": there is no folder " + nowhere},
        {"LogFile", folder, " is a directory; name a file in it"},
    };
    const auto san = Listing(state_);
    const std::string state = dir_ + "/run.state";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " " + c.path);
        const std::string job = Job(json::array({Snapshot("s0", "/dev/sdb")}), json::object(), 5,
                                    {{c.setting, c.path}});
        const Result r = Snaphost("run prepareDevices --job " + job + " --state " + state);
        EXPECT_EQ(74, r.rc) << r.out << r.err;
        const std::string file = std::string(c.setting) == "LogFile" ? "host log file " : "snapshot catalogue ";
        EXPECT_EQ("snaphost: " + file + c.path + c.why + "\n", r.err);
        EXPECT_FALSE(std::filesystem::exists(state));
        EXPECT_FALSE(std::filesystem::exists(LogPath()));
        EXPECT_FALSE(std::filesystem::exists(CatalogPath()));
        EXPECT_FALSE(std::filesystem::exists(foreign + "-journal"));
        EXPECT_EQ(san, Listing(state_)) << "the simulated SAN was touched";
    }
    EXPECT_EQ(foreignBytes, omtest::readFile(foreign)) << "another application's database was altered";
    const Result r = Snaphost("run prepareDevices --job " + Job(json::array({Snapshot("s0", "/dev/sdb")})) +
                              " --state " + state);
    EXPECT_EQ(0, r.rc) << r.out << r.err;
    EXPECT_TRUE(std::filesystem::exists(state) && std::filesystem::exists(LogPath()) &&
                std::filesystem::exists(CatalogPath()));
    EXPECT_NE(san, Listing(state_));
}

// A step is not called on a job that lacks what it needs: a prepare or
// isSupported of a snapshot without its source path is refused (65) before
// anything runs, naming the snapshot and the field. A step after prepare
// does not send a snapshot that holds no identifier: it fails, saying that
// it was never prepared, with the status it keeps; the others are sent.
TEST_F(PrepareTest, WhatAStepNeedsOfASnapshotIsSaid) {
    Seed(json::array({Array()}));
    const std::string state = dir_ + "/run.state";
    const std::string noSource =
        Job(json::array({Snapshot("s0", "/dev/sdb"), With(Snapshot("s1", "/dev/sdc", 28, 12), {{"sourcePath", nullptr}})}));
    const struct {
        const char* entry;
        const char* needs;
    } refused[] = {
        {"prepareDevices", "the source device the snapshot is made of"},
        {"prepareRemoteSnaps", "the source device the snapshot is made of"},
        {"isSupported", "the source device it asks about"},
    };
    for (const auto& c : refused) {
        const Result r = Snaphost(std::string("run ") + c.entry + " --job " + noSource + " --state " + state);
        EXPECT_EQ(65, r.rc) << c.entry << "\n" << r.out << r.err;
        EXPECT_EQ(std::string("snaphost: job file error: snapshot 's1' has no \"sourcePath\", which ") + c.entry +
                      " needs: " + c.needs + "\n",
                  r.err);
        EXPECT_FALSE(std::filesystem::exists(state)) << c.entry;
        EXPECT_FALSE(std::filesystem::exists(LogPath())) << c.entry;
    }
    // s1's source is no device: its prepare fails; no prepare ran on s2.
    const std::string job = Job(json::array({Snapshot("s0", "/dev/sdb"), Snapshot("s1", "/dev/sdz", 28, 12)}));
    int rc = -1;
    RunEntry("prepareDevices", job, rc, "--state " + state);
    ASSERT_EQ(2, rc) << Log();
    const std::string later = Job(json::array(
        {Snapshot("s0", "/dev/sdb"), Snapshot("s1", "/dev/sdz", 28, 12), Snapshot("s2", "/dev/sdc", 28, 13)}));
    std::string err;
    const json snaps = RunEntry("snapDevices", later, rc, "--state " + state, &err);
    EXPECT_EQ(2, rc) << err;
    ASSERT_EQ(3u, snaps.size());
    EXPECT_EQ(5, snaps[0]["status"]);
    EXPECT_EQ(std::string::npos, err.find("s0: never prepared")) << err;
    EXPECT_NE(std::string::npos,
              err.find("\nsnaphost: s1: never prepared: it holds no snapshot identifier (metadata 0) for snapDevices to "
                       "act on (status 2 prepare-failed, error 62005: Failed to get device info); nothing sent; "
                       "run prepareDevices on it first\n"))
        << err;
    EXPECT_NE(std::string::npos,
              err.find("\nsnaphost: s2: never prepared: it holds no snapshot identifier (metadata 0) for snapDevices to "
                       "act on, and no prepare gave it one; nothing sent; run prepareDevices on it first\n"))
        << err;
}

TEST_F(PrepareTest, TargetsInUseElsewhereAreNeverChosen) {
    json array = Array();
    array["devices"].push_back(Device("00A1", 36));
    array["deviceGroups"][0]["members"] = {Member("00A1", "TGT"), Member("0200", "TGT"), Member("0201", "TGT")};
    Seed(json::array({array}));
    // Another snapshot's identifier names 0200 (as 00200); another job holds a1.
    Catalog().addSnapshot(28, 1, kArray + "-0F00-00200");
    OMSO::CatalogReservation held;
    held.array = kArray;
    held.target = "a1";
    held.source = "0F01";
    ASSERT_EQ(std::vector<int>{1}, Catalog().reserve(99, {held}));

    int rc = -1;
    json snaps = RunEntry("prepareDevices", Job(json::array({Snapshot("s0", "/dev/sdb")})), rc);
    ASSERT_EQ(0, rc) << Log();
    EXPECT_EQ(kArray + "-100-201", snaps[0]["metadata"]["0"]);
}

TEST_F(PrepareTest, SourcesThatCannotBeIdentifiedAreMarkedOneByOne) {
    json host = {{"otherDevices", json::array({{{"pdev", "/dev/sda"}, {"vendor", "ATA"}, {"product", "DISK"}}})}};
    struct Case {
        const char* what;
        json snapshot;
        int status;
        int error;
        const char* text;
        std::string cause = "";  // part of standard error: why, on the screen
    } cases[] = {
        {"WWN not decodable", With(Snapshot("w", "zz%s%n"), {{"flags", 0x20000000}}), 2, 62033,
         "Failed to parse device identifier to get snap/mirror info"},
        {"device not Symmetrix", Snapshot("a", "/dev/sda"), 2, 62005, "Failed to get device info",
         "snaphost: a: Failed to get device information for device [/dev/sda]\nsnaphost: a: /dev/sda: vendor=ATA "
         "product=DISK\n"},
        {"no such device", Snapshot("z", "/dev/sdz"), 2, 62005, "Failed to get device info",
         "snaphost: z: /dev/sdz: no device: No device found at path '/dev/sdz'\n"},
        {"array unknown to the host", With(Snapshot("u", "/dev/sdb"), {{"arrays", nullptr}}), 2, 62005,
         "Failed to get array info",
         "snaphost: u: No array information for array ID [" + kArray + "]; the host has it for []\n"},
        {"bad VPLEX text", With(Snapshot("v", "/dev/sdb"), {{"metadata", {{"81", "bad:%n%s"}}}}), 2, 62005,
         "Failed to parse backend device identifier [bad:%n%s]"},
        // Texts longer than the 1023 characters read are refused, never
        // ignored: the test clone would otherwise copy the source path anew.
        {"VPLEX text too long", With(Snapshot("l", "/dev/sdb"), {{"metadata", {{"81", std::string(1024, 'v')}}}}), 2,
         62005, "Failed to parse backend device identifier: metadata 81 is longer than 1023 characters"},
        {"test clone of an identifier too long",
         With(Snapshot("c", "/dev/sdb"),
              {{"flags", 0x10000}, {"metadata", {{"0", kArray + "-0ABC-" + std::string(1100, '1')}}}}),
         2, 62033,
         "Failed to parse device identifier to get snap/mirror info: metadata 0 is longer than 1023 characters"},
    };
    // Every source fails: nothing else happens.
    json all = json::array();
    for (const auto& c : cases) all.push_back(c.snapshot);
    Seed(json::array({Array()}), host);
    Symsim("journal --clear");
    int rc = -1;
    std::string err;
    json snaps = RunEntry("prepareDevices", Job(all), rc, "", &err);
    EXPECT_EQ(1, rc);
    ASSERT_EQ(all.size(), snaps.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(cases[i].status, snaps[i]["status"]);
        EXPECT_EQ(cases[i].error, snaps[i]["errorCode"]);
        EXPECT_EQ(cases[i].text, snaps[i]["errorText"]);
        EXPECT_NE(std::string::npos, err.find(cases[i].cause)) << err;
    }
    // Without the SAN's state the host has no devices at all, and says why.
    RunEntry("prepareDevices", Job(json::array({Snapshot("s", "/dev/sdb")}), json::object(), 5, {{"SanStateDir", dir_ + "/nosuch"}}),
             rc, "", &err);
    EXPECT_EQ(1, rc);
    EXPECT_NE(std::string::npos,
              err.find("snaphost: s: /dev/sdb: no device: Device tree cannot be read: SAN state directory '" + dir_ +
                       "/nosuch' does not exist\n"))
        << err;
    EXPECT_EQ(std::string::npos, Log().find("Attempting to prepare")) << Log();
    EXPECT_EQ(0u, Calls("SymInit")) << "no SYMAPI session";

    // Some fail: the others are prepared, one of them found through a good
    // VPLEX text (the back-end WWN of 0101 behind a path the host does not have).
    const std::string wwn = "60000970" + kArray + "53" + "3030313031";
    all.push_back(With(Snapshot("vplex", "/dev/vplex0"), {{"metadata", {{"81", kArray + ":" + wwn}}}}));
    snaps = RunEntry("prepareDevices", Job(all), rc);
    EXPECT_EQ(2, rc);
    EXPECT_EQ(1, snaps[all.size() - 1]["status"]) << Log();
    EXPECT_EQ(kArray + "-101-300", snaps[all.size() - 1]["metadata"]["0"]);
    EXPECT_NE(std::string::npos,
              Log().find("Backend Array ID [" + kArray + "] Device WWN [" + wwn + "]"));
}

TEST_F(PrepareTest, ASourceOnAnotherArrayIsRefusedAndTheRestPrepared) {
    json other = Array(kOtherArray);
    other["devices"] = json::array({Device("0500", 1, "/dev/sdd"), Device("0600", 36)});
    other["deviceGroups"] = json::array();
    Seed(json::array({Array(), other}));
    int rc = -1;
    json snaps = RunEntry("prepareDevices",
                          Job(json::array({Snapshot("a", "/dev/sdb"), Snapshot("b", "/dev/sdd", 28, 12),
                                           Snapshot("c", "/dev/sdc", 28, 13)})),
                          rc);
    EXPECT_EQ(2, rc) << Log();
    EXPECT_EQ(kArray + "-100-300", snaps[0]["metadata"]["0"]);
    EXPECT_EQ(2, snaps[1]["status"]);
    EXPECT_EQ(62005, snaps[1]["errorCode"]);
    EXPECT_EQ("Source device [500] is on array [000190105678], not on the batch array [000190101234]",
              snaps[1]["errorText"]);
    EXPECT_FALSE(snaps[1]["metadata"].contains("0"));
    EXPECT_EQ(kArray + "-101-301", snaps[2]["metadata"]["0"]);
    EXPECT_NE(std::string::npos, Symsim("pairs " + kOtherArray).out.find("no copy sessions"));
}

// One batch of four technologies on one array: the first descriptor's
// engine type is the batch's; the others are refused like a source on
// another array, and no copy is made for them.
TEST_F(PrepareTest, SourcesOfAnotherEngineTypeAreRefused) {
    json array = Array();
    array["devices"].push_back(Device("0102", 1, "/dev/sdd"));
    array["devices"].push_back(Device("0103", 1, "/dev/sde"));
    Seed(json::array({array}));
    int rc = -1;
    json snaps = RunEntry("prepareDevices",
                          Job(json::array({Snapshot("clone", "/dev/sdb", 28), Snapshot("mirror", "/dev/sdc", 4, 12),
                                           Snapshot("snap", "/dev/sdd", 5, 13), Snapshot("vpsnap", "/dev/sde", 47, 14)})),
                          rc);
    EXPECT_EQ(2, rc) << Log();
    ASSERT_EQ(4u, snaps.size());
    EXPECT_EQ(1, snaps[0]["status"]);
    EXPECT_EQ(kArray + "-100-300", snaps[0]["metadata"]["0"]);
    const struct {
        const char* source;
        int engine;
    } refused[] = {{"101", 4}, {"102", 5}, {"103", 47}};
    for (std::size_t i = 1; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(2, snaps[i]["status"]);
        EXPECT_EQ(62005, snaps[i]["errorCode"]);
        EXPECT_EQ("Source device [" + std::string(refused[i - 1].source) + "] is of engine type [" +
                      std::to_string(refused[i - 1].engine) + "], not of the batch engine type [28]",
                  snaps[i]["errorText"]);
        EXPECT_FALSE(snaps[i]["metadata"].contains("0"));
    }
    // The array holds the one clone, and nothing of the other sources.
    const std::string pairs = Pairs();
    EXPECT_NE(std::string::npos, pairs.find("clone 00100 -> 00300 state 13")) << pairs;
    for (const char* source : {"00101", "00102", "00103"}) EXPECT_EQ(std::string::npos, pairs.find(source)) << pairs;
}

TEST_F(PrepareTest, TestCloneCopiesTheExistingTarget) {
    json array = Array();
    array["devices"].push_back(Device("1F2E", 1));
    Seed(json::array({array}));
    json clone = With(Snapshot("t", "/dev/sdb"),
        {{"flags", 0x10000}, {"replicationType", 1}, {"metadata", {{"0", "000190101234-0ABC-1F2E"}}}});
    json replica = With(Snapshot("r", "/dev/sdc"),
        {{"flags", 0x10000}, {"flags2", 0x1000000}, {"metadata", {{"0", "000190101234-0ABC-1F2E"}}}});
    int rc = -1;
    json snaps = RunEntry("prepareDevices", Job(json::array({clone, replica})), rc, "--keep-reservations");
    EXPECT_EQ(2, rc) << Log();
    EXPECT_EQ(1, snaps[0]["status"]);
    // The test-clone road registers nothing, so its names stay as selection wrote them.
    EXPECT_EQ(kArray + "-1F2E-00300", snaps[0]["metadata"]["0"]);
    EXPECT_NE(std::string::npos, Log().find("Resetting unique snapshot identifier metadata to [DUMMY]"));
    EXPECT_EQ(std::string::npos, Log().find("SRDF configuration check failed")) << "no SRDF check for a test clone";
    EXPECT_TRUE(Catalog().reservations().empty()) << "a test clone registers nothing";
    EXPECT_EQ("DUMMY", snaps[1]["metadata"]["0"]);
    EXPECT_EQ(2, snaps[1]["status"]);
    EXPECT_EQ(62008, snaps[1]["errorCode"]);
    EXPECT_EQ("Test Clone form Replica is not supported", snaps[1]["errorText"]);

    // The snapshot test tool's operation source registers nothing either.
    Seed(json::array({Array()}));
    json tool = With(Snapshot("s", "/dev/sdb"), {{"intValues", {{"33", 4}}}});
    snaps = RunEntry("prepareDevices", Job(json::array({tool})), rc, "--keep-reservations");
    EXPECT_EQ(0, rc);
    EXPECT_TRUE(Catalog().reservations().empty());

    // A job that gives no operation source prepares as a host's job does:
    // snaphost gives 1, which registers the target.
    Seed(json::array({Array()}));
    json unsaid = With(Snapshot("s", "/dev/sdb"), {{"intValues", nullptr}});
    snaps = RunEntry("prepareDevices", Job(json::array({unsaid})), rc, "--keep-reservations");
    EXPECT_EQ(0, rc) << snaps;
    EXPECT_EQ(1, snaps[0]["status"]) << snaps;
    EXPECT_EQ(1u, Catalog().reservations().size());
}

// The sources as R1 devices of kRemote in the host device group, which
// holds remote targets too.
const std::string kRemote = "000190109999";

json SrdfArrays(int mode, int linkState) {
    json local = SanJobTest::Array();
    for (auto& d : local["devices"]) {
        const std::string name = d["name"];
        if (name != "0100" && name != "0101") continue;
        d["srdf"] = {{"present", true}, {"remoteSymmId", kRemote}, {"remoteDevice", name == "0100" ? "1100" : "1101"},
                     {"raGroup", 3},    {"type", 0},                {"mode", mode},
                     {"pairState", linkState}};
        if (mode == 5) d["srdf"]["rdfa"] = {{"present", true}, {"cycle", 40}};
    }
    auto& members = local["deviceGroups"][0]["members"];
    members.push_back(SanJobTest::Member("0100", "STD"));
    members.push_back(SanJobTest::Member("0101", "STD"));
    for (const char* t : {"1300", "1301"})
        members.push_back({{"device", t}, {"kind", "RBCV"}, {"symmId", kRemote}});
    json remote = {{"symmId", kRemote},
                   {"model", "VMAX-1SE"},
                   {"microcode", "5876.229.145"},
                   {"devices",
                    {SanJobTest::Device("1100", 1), SanJobTest::Device("1101", 1), SanJobTest::Device("1300", 12),
                     SanJobTest::Device("1301", 12)}}};
    return json::array({local, remote});
}

json Replicated(const std::string& name, const std::string& path, int snapId) {
    json s = SanJobTest::Snapshot(name, path, 28, snapId);
    s["replicationType"] = 1;
    s["arrays"][kRemote] = "{arrayId:" + kRemote + ",engineId:28}";
    return s;
}

TEST_F(PrepareTest, ReplicatedSourcesAreCheckedFirst) {
    // A link not in the state its mode needs fails the whole batch.
    Seed(SrdfArrays(0, 0x6F));
    int rc = -1;
    json snaps = RunEntry("prepareDevices",
                          Job(json::array({Replicated("a", "/dev/sdb", 11), Replicated("b", "/dev/sdc", 12)})), rc);
    EXPECT_EQ(1, rc);
    for (const auto& s : snaps) {
        EXPECT_EQ(2, s["status"]);
        EXPECT_EQ(62008, s["errorCode"]);
        EXPECT_EQ(0u, s["errorText"].get<std::string>().rfind(
                          "SRDF configuration check failed for mount points [/dev/sdb /dev/sdc ] with error [", 0))
            << s["errorText"];
    }
    EXPECT_EQ(0u, Calls("BcvControl"));

    // Asynchronous replication: the three flags, and the copy on the local array.
    Seed(SrdfArrays(5, 0x6F));
    snaps = RunEntry("prepareDevices",
                     Job(json::array({Replicated("a", "/dev/sdb", 11), Replicated("b", "/dev/sdc", 12)})), rc);
    EXPECT_EQ(0, rc) << Log();
    for (const auto& s : snaps) {
        EXPECT_EQ(1, s["status"]);
        EXPECT_EQ(0x2000000 | 0x4000000 | 0x8000000 | 1, s["flags"].get<int>());
        EXPECT_EQ(0u, s["metadata"]["0"].get<std::string>().rfind(kArray + "-10", 0));
    }
}

TEST_F(PrepareTest, RemotePrepareCopiesOnTheRemoteArray) {
    Seed(SrdfArrays(0, 0x66));
    int rc = -1;
    json snaps = RunEntry("prepareRemoteSnaps", Job(json::array({Replicated("a", "/dev/sdb", 11)})), rc,
                          "--keep-reservations");
    ASSERT_EQ(0, rc) << Log();
    EXPECT_EQ(kRemote + "-1100-1300", snaps[0]["metadata"]["0"]);
    EXPECT_EQ(kArray + "-100", snaps[0]["metadata"]["89"]);
    EXPECT_NE(std::string::npos, Pairs(kRemote).find("clone 01100 -> 01300 state 13")) << Pairs(kRemote);
    const auto held = Catalog().reservations(kRemote);
    ASSERT_EQ(1u, held.size());
    EXPECT_EQ("1100", held[0].source) << "the registry holds the remote source";
}

TEST_F(PrepareTest, RemoteCloneTargetsAreReusedLifecycleAfterLifecycle) {
    // Delete keeps the clone session: each new prepare of the same
    // replicated source reuses 1300, which the host device group holds as a
    // remote BCV, as the local road reuses its target.
    Seed(SrdfArrays(0, 0x66));
    const std::string job = Job(json::array({Replicated("a", "/dev/sdb", 11)}));
    const std::string state = " --state " + dir_ + "/remote.state";
    for (int lifecycle = 1; lifecycle <= 4; ++lifecycle) {
        SCOPED_TRACE(lifecycle);
        int rc = -1;
        json snaps = RunEntry("prepareRemoteSnaps", job, rc, state);
        ASSERT_EQ(0, rc) << Log();
        EXPECT_EQ(kRemote + "-1100-1300", snaps[0]["metadata"]["0"]);
        snaps = RunEntry("deleteSnaps", job, rc, state);
        EXPECT_EQ(0, rc) << Log();
        EXPECT_EQ(20, snaps[0]["status"]);
        const std::string pairs = Pairs(kRemote);
        EXPECT_NE(std::string::npos, pairs.find("clone 01100 -> 01300")) << pairs;
        EXPECT_EQ(std::string::npos, pairs.find("-> 01301")) << pairs;
    }
    EXPECT_EQ(0u, LogCount("Skipping ungrouped spouse device [01300]"));
}

TEST_F(PrepareTest, AnotherSessionsSourceIsNeverTakenAsTheTarget) {
    // Group-managing without configuration changes: 0100, seen by the host
    // as /dev/sdb, has the prepared clone 0100 -> 0200; both are in the
    // host device group. 0200 (/dev/sdd) is then protected as a source: the
    // other side of its session is that session's source, never its copy.
    for (int state : {13, 6, 12}) {
        SCOPED_TRACE(state);
        json array = Array();
        for (auto& d : array["devices"])
            if (d["name"] == "0200") d = Device("0200", 36, "/dev/sdd");
        array["deviceGroups"][0]["members"].push_back(Member("0100", "STD"));
        array["snapPairs"] = json::array(
            {{{"source", "0100"}, {"target", "0200"}, {"type", 0}, {"state", state}, {"pool", ""}}});
        Seed(json::array({array}));
        std::filesystem::remove(CatalogPath());
        ClearLog();
        json snap = Snapshot("snap2", "/dev/sdd");
        snap["snapConfig"]["SMCONFIG_NAME_MOVE_DEVICES_TO_HOST_DEVICE_GROUP"] = 1;
        snap["snapConfig"]["SMCONFIG_NAME_DISABLE_CONFIG_CHANGE_MAP_UNMAP"] = 1;
        int rc = -1;
        json snaps = RunEntry("prepareDevices", Job(json::array({snap})), rc);
        EXPECT_EQ(1, rc);
        ASSERT_EQ(1u, snaps.size());
        EXPECT_NE(1, snaps[0]["status"]);
        EXPECT_NE(0, snaps[0]["errorCode"]);
        EXPECT_FALSE(snaps[0]["errorText"].get<std::string>().empty());
        EXPECT_EQ(std::string::npos, Log().find("device [00100] to create clone of [00200]")) << Log();
        EXPECT_EQ(std::string::npos, Log().find("Successfully created precopy clones")) << Log();

        // The array: the one session as it was, and 0100 not renamed.
        const std::string pairs = Pairs();
        EXPECT_NE(std::string::npos, pairs.find("clone 00100 -> 00200 state " + std::to_string(state))) << pairs;
        EXPECT_EQ(std::string::npos, pairs.find("00200 ->")) << pairs;
        json shown = json::parse(Symsim("show " + kArray + " --json").out, nullptr, false);
        ASSERT_FALSE(shown.is_discarded());
        for (const auto& g : shown["deviceGroups"])
            for (const auto& m : g["members"]) EXPECT_NE("snap2", m.value("logicalName", "")) << m.dump();
    }
}

TEST_F(PrepareTest, FourHostsAtOnceTakeEightDifferentTargets) {
    // One array with eight sources and exactly eight free clone targets.
    json array = Array();
    array["devices"] = json::array();
    array["deviceGroups"][0]["members"] = json::array();
    for (int i = 0; i < 8; ++i) {
        char src[8], tgt[8], pdev[16];
        std::snprintf(src, sizeof src, "01%02X", i);
        std::snprintf(tgt, sizeof tgt, "02%02X", i);
        std::snprintf(pdev, sizeof pdev, "/dev/sd%c", 'b' + i);
        array["devices"].push_back(Device(src, 1, pdev));
        array["devices"].push_back(Device(tgt, 36));
        array["deviceGroups"][0]["members"].push_back(Member(tgt, "TGT"));
    }
    Seed(json::array({array}));
    std::vector<std::future<Result>> runs = PrepareAtOnce(4, " --keep-reservations");
    std::set<std::string> targets;
    for (auto& run : runs) {
        const Result r = run.get();
        EXPECT_EQ(0, r.rc) << r.err;
        json j = json::parse(r.out, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << r.out;
        for (const auto& s : j["snapshots"]) {
            EXPECT_EQ(1, s["status"]) << s.dump();
            const std::string id = s["metadata"].value("0", "");
            targets.insert(id.substr(id.rfind('-') + 1));
        }
    }
    EXPECT_EQ(8u, targets.size());
    std::size_t sessions = 0;
    std::istringstream lines(Pairs());
    std::string line;
    while (std::getline(lines, line)) sessions += line.rfind("clone ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(8u, sessions);
}

// Eight hosts at once, each preparing two clones, on exactly `targets` free
// clone targets for 16 sources, without keeping their reservations (a host
// that is done releases them at once). Returns per snapshot status, error
// and target; every run's result in `results`.
struct RaceOutcome {
    std::vector<json> snapshots;
    std::vector<int> results;
};

class TargetRaceTest : public PrepareTest {
protected:
    RaceOutcome Race(int targets) {
        json array = Array();
        array["devices"] = json::array();
        array["deviceGroups"][0]["members"] = json::array();
        for (int i = 0; i < 16; ++i) {
            char src[8], pdev[16];
            std::snprintf(src, sizeof src, "01%02X", i);
            std::snprintf(pdev, sizeof pdev, "/dev/sd%c", 'b' + i);
            array["devices"].push_back(Device(src, 1, pdev));
        }
        for (int i = 0; i < targets; ++i) {
            char tgt[16];
            std::snprintf(tgt, sizeof tgt, "03%02X", i);
            array["devices"].push_back(Device(tgt, 36));
            array["deviceGroups"][0]["members"].push_back(Member(tgt, "TGT"));
        }
        Seed(json::array({array}));
        std::filesystem::remove(CatalogPath());
        std::vector<std::future<Result>> runs = PrepareAtOnce(8, "");
        RaceOutcome out;
        for (auto& run : runs) {
            const Result r = run.get();
            out.results.push_back(r.rc);
            json j = json::parse(r.out, nullptr, false);
            EXPECT_FALSE(j.is_discarded()) << r.out << r.err;
            if (j.is_discarded()) continue;
            for (const auto& s : j["snapshots"]) out.snapshots.push_back(s);
        }
        return out;
    }
    // The copy sessions on the array, by target.
    std::map<std::string, std::vector<std::string>> SessionsByTarget() {
        std::map<std::string, std::vector<std::string>> byTarget;
        std::istringstream lines(Pairs());
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string kind, source, arrow, target;
            if (words >> kind >> source >> arrow >> target && arrow == "->") byTarget[target].push_back(source);
        }
        return byTarget;
    }
    static std::string TargetOf(const json& snapshot) {
        const std::string id = snapshot["metadata"].value("0", "");
        return id.substr(id.rfind('-') + 1);
    }
};

// Rounds of the 16-target race: 20, or fewer with OM_TARGET_RACE_ROUNDS
// (the test suite's own run sets 2, see CMakeLists.txt).
int RaceRounds() {
    const char* env = std::getenv("OM_TARGET_RACE_ROUNDS");
    const int n = env != nullptr ? std::atoi(env) : 0;
    return n > 0 && n < 20 ? n : 20;
}

TEST_F(TargetRaceTest, EightHostsOnExactlySixteenTargetsPrepareEverySnapshotEveryRound) {
    const int rounds = RaceRounds();
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        const RaceOutcome out = Race(16);
        for (int rc : out.results) EXPECT_EQ(0, rc);
        ASSERT_EQ(16u, out.snapshots.size());
        std::set<std::string> targets;
        for (const auto& s : out.snapshots) {
            EXPECT_EQ(1, s["status"]) << s.dump();
            targets.insert(TargetOf(s));
        }
        EXPECT_EQ(16u, targets.size()) << "no target is held by two jobs";
        const auto sessions = SessionsByTarget();
        EXPECT_EQ(16u, sessions.size()) << Pairs();
        for (const auto& [target, sources] : sessions) EXPECT_EQ(1u, sources.size()) << target;
        if (HasFailure()) break;
    }
}

TEST_F(TargetRaceTest, FourteenTargetsLeaveExactlyTwoSnapshotsFailedWithAStatusAndAText) {
    const RaceOutcome out = Race(14);
    ASSERT_EQ(16u, out.snapshots.size());
    std::set<std::string> targets;
    int failed = 0;
    std::string failures;
    for (const auto& s : out.snapshots) {
        if (s["status"] == 1) {
            targets.insert(TargetOf(s));
            continue;
        }
        ++failed;
        failures += s.dump() + "\n";
        EXPECT_NE(0, s["errorCode"]) << s.dump();
        EXPECT_FALSE(s["errorText"].get<std::string>().empty()) << s.dump();
        EXPECT_FALSE(s["metadata"].contains("0")) << s.dump();
    }
    EXPECT_EQ(2, failed) << failures;
    EXPECT_EQ(14u, targets.size()) << "no target is held by two jobs";
    const auto sessions = SessionsByTarget();
    EXPECT_EQ(14u, sessions.size()) << Pairs();
    for (const auto& [target, sources] : sessions) EXPECT_EQ(1u, sources.size()) << target;
}

}  // namespace
}  // namespace prepare_test
}  // namespace preparetest
