#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "HostProcesses.h"
#include "StateStore.h"

namespace {

using omtest::Result;

// Runs snaphost as a host program would: a process of its own, no shell.
Result snaphost(const std::string& args) { return omtest::run(SNAPHOST_BIN, args); }

const char* kJob = R"({
  "jobId": 42,
  "hostConfigValues": {"OMSOHost": {"VirtualSleep": 1}},
  "snapshots": [
    {"name": "snapA", "sourcePath": "/dev/sdb", "engineType": 28, "metadata": {"81": "vplex"}},
    {"name": "snapB", "sourcePath": "/dev/sdc", "engineType": 28}
  ]
})";

TEST(SnapHostIntegrationTest, VersionOfTheRealPluginThroughDlopen) {
    Result r = snaphost(std::string("version --plugin ") + OMSO_PLUGIN);
    EXPECT_EQ(0, r.rc) << r.err;
    EXPECT_EQ("1.0.0\n", r.out);
    // Without --plugin the build's own plug-in next to the program is used.
    r = snaphost("version");
    EXPECT_EQ(0, r.rc) << r.err;
    EXPECT_EQ("1.0.0\n", r.out);
}

// snaphost repeat: each line a command run in a forked child, answered with
// its exit status and both streams; a line that is not an argument list,
// or one naming repeat itself, is refused and the next is still served.
TEST(SnapHostIntegrationTest, RepeatRunsEachLineAsACommandOfItsOwn) {
    const std::string input = std::string(R"(["version","--plugin",")") + OMSO_PLUGIN + "\"]\n" +
                              "not json\n" + R"(["repeat"])" + "\n" + R"([1,2])" + "\n" + R"(["no-such-command"])" +
                              "\n" + R"(["version"])" + "\n";
    const Result r = omtest::run(SNAPHOST_BIN, std::vector<std::string>{"repeat", "--preload", OMSO_PLUGIN}, &input);
    ASSERT_EQ(0, r.rc) << r.err;
    std::vector<nlohmann::json> answers;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) answers.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(6u, answers.size()) << r.out;
    EXPECT_EQ((nlohmann::json{{"rc", 0}, {"out", "1.0.0\n"}, {"err", ""}}), answers[0]);
    for (std::size_t i : {1u, 2u, 3u}) {
        EXPECT_EQ(64, answers[i]["rc"]) << answers[i];
        EXPECT_NE(std::string::npos, answers[i]["err"].get<std::string>().find("a line is a JSON array")) << answers[i];
    }
    EXPECT_EQ(64, answers[4]["rc"]);
    EXPECT_NE("", answers[4]["err"]);
    EXPECT_EQ((nlohmann::json{{"rc", 0}, {"out", "1.0.0\n"}, {"err", ""}}), answers[5]);
    // A library that cannot be loaded stops it before any command.
    const Result bad = omtest::run(SNAPHOST_BIN, std::vector<std::string>{"repeat", "--preload", "/no/such.so"}, &input);
    EXPECT_EQ(69, bad.rc);
    EXPECT_EQ("", bad.out);
    EXPECT_NE(std::string::npos, bad.err.find("cannot load")) << bad.err;
}

TEST(SnapHostIntegrationTest, RealPluginExportsOnlyEntryPoints) {
    std::string out, err;
    ASSERT_EQ(0, OmProcess::system(std::string("nm -D --defined-only ") + OMSO_PLUGIN, out, err)) << err;
    std::istringstream lines(out);
    std::string line;
    int entries = 0;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        std::string sym = line.substr(line.rfind(' ') + 1);
        // The SMI-S engine's exported classes (C++ names) are checked one by
        // one by EntryPointsTest.PluginExportsExactlyItsEntryPoints.
        if (sym.rfind("_Z", 0) == 0) continue;
        EXPECT_EQ(0u, sym.rfind("symm_", 0)) << "exported implementation symbol: " << line;
        ++entries;
    }
    EXPECT_GE(entries, 1);
    EXPECT_NE(std::string::npos, out.find(" T symm_version"));
}

TEST(SnapHostIntegrationTest, MetadataAndStatusesAreKeptAcrossRuns) {
    omtest::TempDir dir("snaphost-it");
    std::string job = dir.write("job.json", kJob);
    std::string plugin = std::string("--plugin ") + FIXTURE_PLUGIN;

    Result first = snaphost("run prepareDevices --job " + job + " " + plugin + " --json");
    ASSERT_EQ(0, first.rc) << first.err;
    auto j1 = nlohmann::json::parse(first.out);
    EXPECT_EQ("symm_prepareDevices", j1["entry"]);
    ASSERT_EQ(2u, j1["snapshots"].size());
    EXPECT_EQ("ID-snapA", j1["snapshots"][0]["metadata"]["0"]);
    EXPECT_EQ("vplex", j1["snapshots"][0]["metadata"]["81"]);
    EXPECT_EQ("1", j1["snapshots"][0]["metadata"]["7"]);
    EXPECT_EQ("multi\nline=text\\", j1["snapshots"][0]["metadata"]["60"]);
    EXPECT_EQ(1, j1["snapshots"][1]["status"]);
    // No simulated library is loaded: its share is unknown, not zero, and
    // the simulators' total is what the SAN host spent (nothing here).
    EXPECT_TRUE(j1["simulatedLibraryCpuNs"].is_null()) << first.out;
    EXPECT_EQ(0u, j1["simulatorCpuNs"].get<unsigned long long>());
    EXPECT_TRUE(j1["entryThreadCpuNs"].is_number_unsigned());

    // The second command starts from what the first left.
    Result second = snaphost("run symm_prepareDevices --job " + job + " " + plugin + " --json");
    ASSERT_EQ(0, second.rc) << second.err;
    auto j2 = nlohmann::json::parse(second.out);
    EXPECT_EQ("2", j2["snapshots"][0]["metadata"]["7"]);
    EXPECT_EQ("ID-snapB", j2["snapshots"][1]["metadata"]["0"]);

    Result snap = snaphost("run snapDevices --job " + job + " " + plugin);
    EXPECT_EQ(0, snap.rc) << snap.err;
    EXPECT_NE(std::string::npos, snap.out.find("5 activated")) << snap.out;
    EXPECT_NE(std::string::npos, snap.out.find("result: 0 (all succeeded)")) << snap.out;
    EXPECT_NE(std::string::npos, snap.out.find("(library n/a, SAN host 0.000 ms)")) << snap.out;

    Result show = snaphost("show --job " + job + " --json");
    ASSERT_EQ(0, show.rc) << show.err;
    auto js = nlohmann::json::parse(show.out);
    EXPECT_EQ(5, js["snapshots"][0]["status"]);
    EXPECT_EQ(1, js["snapshots"][0]["flags"]);

    // Another state file is another set of snapshots: none holds an
    // identifier there, and the plug-in is not called for them.
    Result fresh = snaphost("run snapDevices --job " + job + " " + plugin + " --state " + dir.file("other.state"));
    EXPECT_EQ(1, fresh.rc) << fresh.out;
    EXPECT_NE(std::string::npos, fresh.err.find("snapB: never prepared")) << fresh.err;
    EXPECT_EQ(std::string::npos, fresh.out.find("Failed to get unique identifier metadata")) << fresh.out;
}

// One run at a time per state file: while another run holds the file (a
// run from its load to its write-back), a run is refused at once with 74
// and its entry point is never called (the state stays as it was); show
// still reads. Once the holder is done, the run goes on from the state.
// A kept snapshot is the job's whose run saved it: a job whose id differs
// (edited, or another job sharing the snapshot's name and the state file)
// is refused before anything is sent while the snapshot holds something,
// naming the id it was saved by; a file written before the state file
// recorded the job takes the job of its next run.
TEST(SnapHostIntegrationTest, AKeptSnapshotActsOnlyForTheJobThatSavedIt) {
    omtest::TempDir dir("snaphost-kept-job");
    const std::string plugin = std::string(" --plugin ") + FIXTURE_PLUGIN;
    const std::string state = " --state " + dir.file("shared.state");
    nlohmann::json edited = nlohmann::json::parse(kJob);
    edited["jobId"] = 43;
    const std::string job42 = dir.write("job42.json", kJob);
    const std::string job43 = dir.write("job43.json", edited.dump());
    ASSERT_EQ(0, snaphost("run prepareDevices --job " + job42 + plugin + state).rc);
    const std::string before = snaphost("show --json --job " + job42 + state).out;

    for (const char* step : {"snapDevices", "deleteSnaps", "prepareDevices"}) {
        const Result r = snaphost(std::string("run ") + step + " --job " + job43 + plugin + state);
        EXPECT_EQ(74, r.rc) << step << "\n" << r.out << r.err;
        EXPECT_NE(std::string::npos, r.err.find("was saved by job 42, not by job 43: nothing was sent")) << r.err;
        EXPECT_NE(std::string::npos, r.err.find("\"jobId\": 42 as it was")) << r.err;
        EXPECT_EQ(std::string::npos, r.err.find("Beginning")) << r.err;
    }
    EXPECT_EQ(before, snaphost("show --json --job " + job42 + state).out);

    // The job as it was goes on.
    EXPECT_EQ(0, snaphost("run snapDevices --job " + job42 + plugin + state).rc);
    // A state file written before the job was recorded: taken, and bound
    // to the job of its next run.
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(dir.file("shared.state").c_str(), &db));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "DROP TABLE snapshot_jobs", nullptr, nullptr, nullptr));
    sqlite3_close(db);
    const Result upgraded = snaphost("run snapDevices --job " + job42 + plugin + state);
    EXPECT_EQ(0, upgraded.rc) << upgraded.out << upgraded.err;
    EXPECT_EQ(74, snaphost("run snapDevices --job " + job43 + plugin + state).rc);
}

// A kept snapshot is bound to what its job named it made of: the job's
// snapshot edited to another source device or engine type is refused before
// anything is sent while the snapshot holds something (a revert would
// overwrite the device the job no longer names), naming the fields as they
// were. The refusal's way out, followed literally, works: the job as it was
// deletes, then the edited job prepares anew. A state file written before
// the sources were recorded is taken, and bound by its next run.
TEST(SnapHostIntegrationTest, AKeptSnapshotActsOnlyOnTheSourceItWasMadeOf) {
    const struct {
        const char* field;
        nlohmann::json value;
        const char* named;  // the refusal's way out
    } edits[] = {
        {"sourcePath", "/dev/sdd", R"("sourcePath": "/dev/sdb" as it was)"},
        {"engineType", 5, R"("engineType": 28 as it was)"},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.field);
        omtest::TempDir dir("snaphost-kept-source");
        // Every step of this plug-in succeeds; the identifiers are the job's.
        const std::string plugin = std::string(" --plugin ") + OUTCOME_PLUGIN;
        const std::string state = " --state " + dir.file("job.state");
        nlohmann::json doc = nlohmann::json::parse(kJob);
        for (auto& snap : doc["snapshots"]) snap["metadata"] = {{"0", "ID-" + snap["name"].get<std::string>()}};
        nlohmann::json edited = doc;
        edited["snapshots"][0][e.field] = e.value;
        const std::string job = dir.write("job.json", doc.dump());
        const std::string changed = dir.write("edited.json", edited.dump());
        ASSERT_EQ(0, snaphost("run prepareDevices --job " + job + plugin + state).rc);
        ASSERT_EQ(0, snaphost("run snapDevices --job " + job + plugin + state).rc);
        const std::string before = snaphost("show --json --job " + job + state).out;
        for (const char* step : {"revertSnaps", "deleteSnaps", "prepareDevices"}) {
            const Result r = snaphost(std::string("run ") + step + " --job " + changed + plugin + state);
            EXPECT_EQ(74, r.rc) << step << "\n" << r.out << r.err;
            EXPECT_NE(std::string::npos, r.err.find("snapshot 'snapA' (ID-snapA, status 5 activated) was made of"))
                << r.err;
            EXPECT_NE(std::string::npos, r.err.find(e.named)) << r.err;
            EXPECT_EQ(std::string::npos, r.err.find("snapB")) << r.err;
        }
        EXPECT_EQ(before, snaphost("show --json --job " + job + state).out);
        // As the refusal says: the job as it was deletes, the edited one
        // prepares.
        ASSERT_EQ(0, snaphost("run deleteSnaps --job " + job + plugin + state).rc);
        const Result fresh = snaphost("run prepareDevices --job " + changed + plugin + state);
        EXPECT_EQ(0, fresh.rc) << fresh.out << fresh.err;
        EXPECT_EQ(74, snaphost("run snapDevices --job " + job + plugin + state).rc);
        ASSERT_EQ(0, snaphost("run snapDevices --job " + changed + plugin + state).rc);
        // A file from before the sources were recorded takes the job of its
        // next run.
        sqlite3* db = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open(dir.file("job.state").c_str(), &db));
        ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "DROP TABLE snapshot_sources", nullptr, nullptr, nullptr));
        sqlite3_close(db);
        EXPECT_EQ(0, snaphost("run revertSnaps --job " + changed + plugin + state).rc);
        EXPECT_EQ(74, snaphost("run revertSnaps --job " + job + plugin + state).rc);
    }
}

TEST(SnapHostIntegrationTest, ARunWhileAnotherHoldsTheStateFileIsRefused) {
    omtest::TempDir dir("snaphost-it");
    const std::string job = dir.write("job.json", kJob);
    const std::string run = "run prepareDevices --job " + job + " --plugin " + FIXTURE_PLUGIN + " --json";
    ASSERT_EQ(0, snaphost(run).rc);
    {
        snaphost::StateStore holder(job + ".state", /*heldByRun=*/true);
        const Result refused = snaphost(run);
        EXPECT_EQ(74, refused.rc) << refused.out << refused.err;
        EXPECT_NE(std::string::npos, refused.err.find("is in use by another run")) << refused.err;
        const Result show = snaphost("show --job " + job + " --json");
        ASSERT_EQ(0, show.rc) << show.err;
        EXPECT_EQ(1, nlohmann::json::parse(show.out)["snapshots"][0]["status"]) << show.out;
    }
    const Result after = snaphost(run);
    ASSERT_EQ(0, after.rc) << after.err;
    // The second prepare of the state, not the third.
    EXPECT_EQ("2", nlohmann::json::parse(after.out)["snapshots"][0]["metadata"]["7"]) << after.out;
}

TEST(SnapHostIntegrationTest, ClearOneLineErrors) {
    omtest::TempDir dir("snaphost-it");
    std::string good = dir.write("good.json", kJob);
    std::string plugin = std::string(" --plugin ") + FIXTURE_PLUGIN;
    struct Case {
        std::string args;
        int rc;
        std::string expect;
    } cases[] = {
        {"run prepareDevices --job " + dir.write("bad.json", "{\"snapshots\": [ {\"name\": \"a\" ]}") + plugin, 65,
         "malformed JSON"},
        {"run prepareDevices --job " + dir.write("t.json", "{\"snapshots\": [{\"name\": \"a\", \"status\": \"x\"}]}") +
             plugin,
         65, "snapshots[0].status: must be an integer"},
        {"run prepareDevices --job " + dir.write("u.json", "{\"snapshots\": [{\"name\": \"a\", \"sourcePth\": \"x\"}]}") +
             plugin,
         65, "unknown field 'sourcePth'"},
        {"run prepareDevices --job " + dir.write("d.json", "{\"snapshots\": [{\"name\": \"a\"}, {\"name\": \"a\"}]}") +
             plugin,
         65, "used twice"},
        {"run prepareDevices --job " + dir.file("missing.json") + plugin, 65, "cannot read job file"},
        {"run prepareDevices --job " + good + " --plugin " + dir.file("nope.so"), 69, "plug-in not found"},
        {"run prepareDevices --job " + good + " --plugin " + good, 69, "cannot load plug-in"},
        {"run mapSnaps --job " + good + plugin, 69, "entry point 'symm_mapSnaps' not found"},
        // A mistyped name is a usage error, told before the plug-in is
        // loaded; the names run takes are listed, isSupported among them.
        {"run version --job " + good + plugin, 64, "not a batch entry point or isSupported (one of: "},
        {"run version --job " + good + plugin, 64, ", isMapped, isSupported, mapSnaps, "},
        {"run snapDevicez --job " + good + " --plugin " + dir.file("nope.so"), 64,
         "'snapDevicez' is not a batch entry point"},
        {"run deleteSnaps --job " +
             dir.write("held.json", R"({"hostConfigValues": {"OMSOHost": {"VirtualSleep": 1}}, "snapshots": [{"name": "a", "metadata": {"0": "ID-a"}}]})") + plugin,
         69, "let an exception escape: fixture failure"},
        {"run prepareDevices --job " + dir.write("n.json", "{\"jobId\": 1e400}") + plugin, 65,
         "malformed JSON: number overflow"},
        {"show --job " + dir.write("n2.json", "{\"jobId\": 1e400}"), 65, "malformed JSON: number overflow"},
        {"run prepareDevices" + plugin, 64, "run needs --job FILE"},
        {"run --job " + good + plugin, 64, "run needs an entry point name"},
        // What is wrong is named, with where the right usage is.
        {"run prepareDevices --job " + good + " --bogus" + plugin, 64,
         "unknown option '--bogus' (snaphost run --help lists its options)"},
        {"run snapDevices --jbo " + good + plugin, 64, "unknown option '--jbo' (snaphost run --help lists its options)"},
        {"show --jbo=" + good, 64, "unknown option '--jbo' (snaphost show --help lists its options)"},
        {"show", 64, "show needs --job FILE"},
        // An option without its value is named, not the entry point or job
        // given before it.
        {"run snapDevices --job " + good + plugin + " --state", 64, "snaphost: --state: 1 required TEXT missing\n"},
        {"run snapDevices" + plugin + " --job", 64, "snaphost: --job: 1 required TEXT missing\n"},
        {"show --job " + good + " --state=", 64, "snaphost: --state: 1 required TEXT missing\n"},
        {"", 64, "no command given"},
        {"frobnicate", 64, "unknown command 'frobnicate' (snaphost --help lists the commands)"},
        {"runn snapDevices --job " + good, 64, "unknown command 'runn' (snaphost --help lists the commands)"},
    };
    for (const auto& c : cases) {
        Result r = snaphost(c.args);
        EXPECT_EQ(c.rc, r.rc) << c.args << "\n" << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.expect)) << c.args << "\n" << r.err;
        EXPECT_EQ(0u, r.err.find("snaphost: ")) << r.err;
        EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << "one line: " << r.err;
    }
    // The failed runs stored nothing.
    EXPECT_EQ(74, snaphost("show --job " + good + " --json").rc);
    Result show = snaphost("show --job " + dir.file("held.json") + " --json");
    auto js = nlohmann::json::parse(show.out);
    EXPECT_EQ(0, js["snapshots"][0]["status"]);
}

// A host set up wrong: the first line on standard error names what is
// wrong as what it is and what to change, and nothing is made: a job that
// names no host configuration (the run would have no host log and leave
// its state file and catalogue beside the job), the catalogue given as the
// state file, the state file given as the catalogue.
TEST(SnapHostIntegrationTest, AMisconfiguredHostIsNamedFirst) {
    omtest::TempDir dir("snaphost-misconfigured");
    const std::string plugin = std::string(" --plugin ") + FIXTURE_PLUGIN;
    const std::string good = dir.write("good.json", kJob);
    ASSERT_EQ(0, snaphost("run prepareDevices --job " + good + plugin).rc);
    const std::string catalogue = dir.file("snapcatalog.db");
    ASSERT_TRUE(std::filesystem::exists(catalogue));
    nlohmann::json job = nlohmann::json::parse(kJob);
    job.erase("hostConfigValues");
    std::filesystem::create_directory(dir.file("bare"));
    const std::string bare = dir.write("bare/job.json", job.dump());
    job["hostConfigValues"] = {{"OMSOHost", {{"VirtualSleep", 1}, {"SnapCatalog", good + ".state"}}}};
    const std::string swapped = dir.write("swapped.json", job.dump());
    const struct {
        const char* what;
        std::string args;
        int rc;
        std::string first;
    } cases[] = {
        {"no host configuration", "run prepareDevices --job " + bare, 65,
         "snaphost: job file error: " + bare + " names no host configuration, and OMSO_HOST_CONFIG names none: run "
         "would have no host log and write its state beside the job; add \"hostConfig\": \"host.ini\""},
        // The catalogue beside a state file is the one a run uses: given
        // as --state, the file is both, and named as the catalogue.
        {"the catalogue as --state", "run snapDevices --job " + good + " --state " + catalogue, 74,
         "snaphost: state file " + catalogue + " is the snapshot catalogue " + catalogue + "; refused"},
        {"the state file as SnapCatalog", "run snapDevices --job " + swapped, 74,
         "snaphost: snapshot catalogue " + good + ".state is not a snapshot catalogue: it is a snaphost state file "
         "(the file a job's \"stateFile\" or --state names)"},
    };
    for (const auto& c : cases) {
        const Result r = snaphost(c.args + plugin);
        EXPECT_EQ(c.rc, r.rc) << c.what << "\n" << r.err;
        EXPECT_EQ(c.first, r.err.substr(0, std::min(r.err.find('\n'), c.first.size()))) << c.what << "\n" << r.err;
    }
    // The refused run left nothing beside its job.
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(dir.file("bare")),
                               std::filesystem::directory_iterator()));

    // show of a job with another job's state file says whose it is not.
    nlohmann::json other = nlohmann::json::parse(kJob);
    other["snapshots"] = {{{"name", "otherA"}, {"sourcePath", "/dev/sdb"}, {"engineType", 28}}};
    const Result shown = snaphost("show --job " + dir.write("other.json", other.dump()) + " --state " + good + ".state");
    EXPECT_EQ(74, shown.rc) << shown.out;
    EXPECT_NE(std::string::npos, shown.err.find("holds none of the snapshots of job ")) << shown.err;
    EXPECT_NE(std::string::npos, shown.err.find("(otherA), only snapA, snapB: it is another job's state file"))
        << shown.err;
    EXPECT_EQ("", shown.out);
}

// A step after prepare on a snapshot that holds no identifier says it was
// never prepared and what to run, however long the error it had before.
TEST(SnapHostIntegrationTest, ANeverPreparedSnapshotIsToldWhatToRun) {
    omtest::TempDir dir("snaphost-unprepared");
    const nlohmann::json job = {
        {"jobId", 5},
        {"hostConfigValues", {{"OMSOHost", {{"VirtualSleep", 1}}}}},
        {"snapshots",
         {{{"name", "a"}, {"sourcePath", "/dev/sda"}, {"engineType", 28}, {"status", 2}, {"errorCode", 62005},
           {"errorText", std::string(6000, 'x')}, {"intValues", {{"99", 1}}}}}}};
    const std::string file = dir.write("job.json", job.dump());
    for (const char* entry : {"snapDevices", "mapSnaps", "deleteSnaps", "revertSnaps"}) {
        const Result r = snaphost(std::string("run ") + entry + " --job " + file + " --plugin " + OUTCOME_PLUGIN +
                                  " --state " + dir.file(std::string(entry) + ".state"));
        EXPECT_EQ(1, r.rc) << entry << "\n" << r.err;
        const std::size_t at = r.err.find("snaphost: a: never prepared: ");
        ASSERT_NE(std::string::npos, at) << entry << "\n" << r.err;
        const std::string line = r.err.substr(at, r.err.find('\n', at) - at);
        EXPECT_NE(std::string::npos, line.find(std::string("for ") + entry + " to act on (status 2"))
            << line;
        EXPECT_EQ("; run prepareDevices on it first", line.substr(line.size() - 32)) << entry << "\n" << line;
    }
}

TEST(SnapHostIntegrationTest, HelpForTheProgramAndEachCommand) {
    struct Case {
        std::string args;
        std::string expect;
    } cases[] = {
        {"--help", "Subcommands:"}, {"-h", "Subcommands:"},         {"help", "Subcommands:"},
        {"run --help", "--job TEXT REQUIRED"},  {"run --help", "entry TEXT REQUIRED"},
        {"show --help", "--job TEXT REQUIRED"}, {"show --help", "--state"},         {"version --help", "--plugin"},
        {"--help", "\n  repeat "},               {"repeat --help", "--preload LIBRARY"},
        // remove's --engine only narrows a --control-host removal.
        {"catalog --help", "remove ID [--control-host N [--engine N]]"},
        {"catalog --help", "snap engine id (add; remove only with --control-host)"},
    };
    for (const auto& c : cases) {
        Result r = snaphost(c.args);
        EXPECT_EQ(0, r.rc) << c.args << "\n" << r.err;
        EXPECT_NE(std::string::npos, r.out.find("Usage: snaphost")) << c.args << "\n" << r.out;
        EXPECT_NE(std::string::npos, r.out.find(c.expect)) << c.args << "\n" << r.out;
        EXPECT_EQ("", r.err) << c.args;
    }
    // Each command's help lists its own exit statuses, and only those.
    const struct {
        const char* command;
        const char* statuses;
    } footers[] = {
        {"", "Exit status: 64 a bad command line; each command's --help lists its own.\n"},
        {"version", "Exit status: 0 printed, 64 usage, 69 plug-in.\n"},
        {"run", "Exit status: 0 no snapshot failed (none left in the entry point's failure status or with an error "
                "set by the call, unless it reached the success status) and the entry point returned 0; 1 every "
                "snapshot failed, 2 some did"},
        {"show", "Exit status: 0 printed, 64 usage, 65 job file, 74 state file (also when there is none yet).\n"},
        {"host", "Exit status: 0 done, 1 the host utility failed (why on standard error), 64 usage, 65 job file.\n"},
        {"catalog", "Exit status: 0 done (remove too when no entry matched"},
        {"serve-remote", "Exit status: 0 the answer written (the entry point's result is in it), 64 usage, 65 proxy"},
        {"smis", "Exit status: 64 a bad command line; smis cmd --help and smis run --help list their own.\n"},
        {"smis cmd", "Exit status: 0 result 0, 2 another result"},
        {"repeat", "Exit status: 0 when standard input ends (each command's own status is its line's \"rc\"), 64 "
                   "usage, 69 a preloaded library that cannot be loaded.\n"},
        {"smis run", "Exit status: 0 every operation succeeded, 2 some, 1 none; 64 usage, 65 job file, 69 plug-in or "
                     "adapter, 74 state file or host log file.\n"},
    };
    for (const auto& f : footers) {
        Result r = snaphost(std::string(f.command) + " --help");
        EXPECT_EQ(0, r.rc) << f.command << "\n" << r.err;
        EXPECT_NE(std::string::npos, r.out.find(f.statuses)) << f.command << "\n" << r.out;
        EXPECT_EQ(r.out.find("Exit status:"), r.out.rfind("Exit status:")) << f.command << "\n" << r.out;
    }
}

}  // namespace
