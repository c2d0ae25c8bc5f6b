// snaphost against files and arguments it must not trust: state files and
// catalogues that are not its own, job files that are not regular files,
// keys and names that would flood or break the one-line error, and number
// options in forms other than decimal.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "HostProcesses.h"

namespace {

// A snaphost command line, the exit code it must end with and a part of
// its error.
struct RefusalCase {
    std::string what;
    std::vector<std::string> args;
    int rc;
    std::string expect;
};

using omtest::Result;
using omtest::TempDir;

Result snaphost(const std::vector<std::string>& args) { return omtest::run(SNAPHOST_BIN, args); }

using omtest::readFile;

const char* kHostileJob = R"({"jobId": 7, "hostConfigValues": {"OMSOHost": {"VirtualSleep": 1}},
  "snapshots": [{"name": "snapA", "sourcePath": "/dev/sdb", "engineType": 28}]})";

// Another application's SQLite database: schema version 0, tables of its own.
std::string foreignDatabase(const TempDir& dir, const std::string& name) {
    std::string path = dir.file(name);
    sqlite3* db = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, "CREATE TABLE accounts(id INTEGER PRIMARY KEY, owner TEXT);"
                                          "INSERT INTO accounts(owner) VALUES('someone')",
                                      nullptr, nullptr, nullptr));
    sqlite3_close(db);
    return path;
}

void expectOneLine(const Result& r, const std::string& what) {
    EXPECT_EQ(0u, r.err.find("snaphost: ")) << what << ": " << r.err;
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << what << ": one line: " << r.err;
}

// Files that are not snaphost's to take are refused (74) and left exactly as
// they were; a new or empty file and snaphost's own state file are taken.
TEST(SnapHostHostileFiles, StateFilesAndCataloguesThatAreNotOurs) {
    TempDir dir("snaphost-hostile");
    const std::string job = dir.write("job.json", kHostileJob);
    const std::string plugin = FIXTURE_PLUGIN;
    const std::string foreign = foreignDatabase(dir, "app.db");
    const std::string foreignBytes = readFile(foreign);
    const std::string stateLink = dir.file("state-link"), stateTarget = dir.file("elsewhere.state");
    ASSERT_EQ(0, ::symlink(stateTarget.c_str(), stateLink.c_str()));
    const std::string catalogLink = dir.file("catalog-link"), catalogTarget = dir.file("elsewhere.db");
    ASSERT_EQ(0, ::symlink(catalogTarget.c_str(), catalogLink.c_str()));
    const std::string catalogJob =
        dir.write("catalog-job.json", R"({"jobId": 7, "hostConfigValues": {"OMSOHost": {"VirtualSleep": 1,
          "SnapCatalog": ")" + catalogLink + R"("}}, "stateFile": "c.state",
          "snapshots": [{"name": "snapA", "sourcePath": "/dev/sdb", "engineType": 28}]})");

    const RefusalCase cases[] = {
        {"foreign database as state (show)", {"show", "--job", job, "--state", foreign}, 74, "not a snaphost state file"},
        {"foreign database as state (run)",
         {"run", "prepareDevices", "--job", job, "--plugin", plugin, "--state", foreign}, 74,
         "not a snaphost state file"},
        {"dangling link as state", {"run", "prepareDevices", "--job", job, "--plugin", plugin, "--state", stateLink}, 74,
         "symbolic link to nothing"},
        {"dangling link as SnapCatalog", {"run", "prepareDevices", "--job", catalogJob, "--plugin", plugin}, 74,
         "symbolic link to nothing"},
        {"dangling link as --catalog", {"catalog", "list", "--catalog", catalogLink}, 74, "symbolic link to nothing"},
        {"--catalog in no folder (a read)", {"catalog", "list", "--catalog", dir.file("nodir/c.db")}, 74,
         "snapshot catalogue " + dir.file("nodir/c.db") + ": there is no folder " + dir.file("nodir")},
        {"foreign database as --catalog", {"catalog", "add", "0001-00A1-00B2", "--engine", "28", "--catalog", foreign},
         74, "snapshot catalogue " + foreign + " is not a snapshot catalogue: it is a database of another application"},
        {"directory as state", {"run", "prepareDevices", "--job", job, "--plugin", plugin, "--state", dir.path()}, 74,
         "state file " + dir.path() + " is a directory; name a file in it"},
        {"state in no folder",
         {"run", "prepareDevices", "--job", job, "--plugin", plugin, "--state", dir.file("nodir/x.state")}, 74,
         "state file " + dir.file("nodir/x.state") + ": there is no folder " + dir.file("nodir")},
        {"empty file as state", {"show", "--job", job, "--state", dir.write("empty.state", "")}, 0, ""},
        {"new state file", {"run", "prepareDevices", "--job", job, "--plugin", plugin}, 0, ""},
        {"snaphost's own state file", {"show", "--job", job}, 0, ""},
        {"no state file (show)", {"show", "--job", job, "--state", dir.file("none.state")}, 74,
         "snaphost: no state file " + dir.file("none.state") + ": nothing has run on this job yet\n"},
    };
    for (const auto& c : cases) {
        Result r = snaphost(c.args);
        EXPECT_EQ(c.rc, r.rc) << c.what << "\n" << r.err;
        if (c.rc == 0) continue;
        EXPECT_NE(std::string::npos, r.err.find(c.expect)) << c.what << "\n" << r.err;
        expectOneLine(r, c.what);
    }
    EXPECT_EQ(foreignBytes, readFile(foreign)) << "the foreign database was altered";
    EXPECT_FALSE(std::filesystem::exists(foreign + "-journal"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.state"))) << "show made a state file";
    EXPECT_FALSE(std::filesystem::exists(stateTarget)) << "created through the state file's link";
    EXPECT_FALSE(std::filesystem::exists(catalogTarget)) << "created through the catalogue's link";
    // The run refused for its catalogue called nothing and stored nothing.
    EXPECT_FALSE(std::filesystem::exists(dir.file("c.state")));
}

// A run refused before the entry point is called writes nothing anywhere:
// not even the host log's warning for a configuration with test-only
// switches, which a run that acts still writes first.
TEST(SnapHostHostileFiles, ARefusedRunWritesNoHostLogLine) {
    TempDir dir("snaphost-hostile");
    const std::string log = dir.file("host.log");
    dir.write("host.ini", "[OMSOHost]\nVirtualSleep = 1\nLogFile = " + log + "\n");
    const std::string job = dir.write("job.json", R"({"hostConfig": "host.ini", "jobId": 7,
      "snapshots": [{"name": "snapA", "sourcePath": "/dev/sdb", "engineType": 28}]})");
    const std::string foreign = foreignDatabase(dir, "app.db");
    const std::string link = dir.file("state-link");
    ASSERT_EQ(0, ::symlink(dir.file("elsewhere").c_str(), link.c_str()));
    const std::string plugin = FIXTURE_PLUGIN;
    for (const std::string& state : {foreign, link}) {
        const Result r = snaphost({"run", "prepareDevices", "--job", job, "--plugin", plugin, "--state", state});
        EXPECT_EQ(74, r.rc) << state << "\n" << r.err;
        EXPECT_FALSE(std::filesystem::exists(log)) << state << ": " << readFile(log);
    }
    const Result r = snaphost({"run", "prepareDevices", "--job", job, "--plugin", plugin});
    EXPECT_EQ(0, r.rc) << r.err;
    EXPECT_NE(std::string::npos, readFile(log).find("Test-only switches of the host layer are on")) << readFile(log);
}

// The other commands that load the plug-in hold the host log, and the
// catalogue where they keep one (serve-remote), to run's rule before the
// plug-in is loaded: a log in no folder or on a FIFO would lose every line
// unsaid, another application's database would become a catalogue.
TEST(SnapHostHostileFiles, SmisAndServeRemoteRefuseTheirHostFilesBeforeLoading) {
    TempDir dir("snaphost-hostile");
    const std::string fifo = dir.file("log.fifo");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    const std::string foreign = foreignDatabase(dir, "app.db");
    const std::string foreignBytes = readFile(foreign);
    const std::string password = dir.write("p.pw", "pw\n");
    ASSERT_EQ(0, ::chmod(password.c_str(), 0600));
    const std::string request = R"({"context": "", "type": "1", "request": ""})";
    const std::string plugin = OMSO_PLUGIN;
    const struct {
        const char* setting;
        std::string path, why;
    } files[] = {
        {"LogFile", dir.file("no-folder/host.log"), ": there is no folder " + dir.file("no-folder")},
        {"LogFile", fifo, " is a FIFO, not a regular file; refused"},
        {"SnapCatalog", foreign, " is not a snapshot catalogue: it is a database of another application"},
    };
    for (const auto& f : files) {
        const bool log = std::string(f.setting) == "LogFile";
        nlohmann::json job = {
            {"jobId", 7},
            {"hostConfigValues", {{"OMSOHost", {{"VirtualSleep", 1}, {f.setting, f.path}}}}},
            {"smisProviders",
             {{"p", {{"address", "127.0.0.1"}, {"port", 1}, {"namespace", "root/ibm"}, {"user", "u"},
                     {"passwordFile", password}}}}},
            {"snapshots",
             {{{"name", "db"},
               {"smis", {{"provider", "p"}, {"systemName", "S1"}, {"snapName", "db-snap"}, {"snapOp", 4},
                         {"sourceDev", "V1"}}}}}}};
        const std::string smisJob = dir.write("smis.json", job.dump());
        job.erase("smisProviders");
        job.erase("snapshots");
        job["arrays"] = {{"000197900123", "{arrayId:000197900123}"}};
        job["serveArray"] = "000197900123";
        const std::string proxyJob = dir.write("proxy.json", job.dump());
        std::vector<std::vector<std::string>> commands = {
            {"serve-remote", "--job", proxyJob, "--plugin", plugin}};
        // The SMI-S engine keeps no catalogue.
        if (log) {
            commands.push_back({"smis", "cmd", "chkcopysup", "S1", "8", "--provider", "p", "--job", smisJob,
                                "--plugin", plugin});
            commands.push_back({"smis", "run", "PrepareSnap", "--job", smisJob, "--plugin", plugin});
        }
        for (const auto& args : commands) {
            SCOPED_TRACE(std::string(f.setting) + " " + f.path + ": " + args[0] + " " + args[1]);
            const Result r = omtest::run(SNAPHOST_BIN, args, &request);
            EXPECT_EQ(74, r.rc) << r.out << r.err;
            EXPECT_NE(std::string::npos,
                      r.err.find(std::string(log ? "host log file " : "snapshot catalogue ") + f.path + f.why))
                << r.err;
            EXPECT_EQ("", r.out);
            EXPECT_FALSE(std::filesystem::exists(smisJob + ".state"));
        }
    }
    EXPECT_EQ(foreignBytes, readFile(foreign)) << "another application's database was altered";
}

// Every file a command writes (host log, state file, catalogue) must be a
// file of its own: not the job file, the host configuration, a provider's
// password file, a proxy host's job file, nor one another, whether named
// by the same path, another spelling of it, a symbolic link or a hard link,
// and whether the file is there yet or not (two spellings of one file no
// command has made yet).
// Each pair is refused (74) by every command that uses both files, naming
// the two roles, before anything is loaded or written: the folder is byte
// for byte as it was.
TEST(SnapHostHostileFiles, NoHostFileIsAnotherOfTheCommandsFiles) {
    enum Role { Log, State, Catalog, JobFile, Config, Password, ProxyJob };
    const std::map<Role, std::string> names = {{Log, "host.log"},    {State, "job.state"}, {Catalog, "cat.db"},
                                               {JobFile, "job.json"}, {Config, "host.ini"},  {Password, "p.pw"},
                                               {ProxyJob, "proxy.json"}};
    const std::map<Role, std::string> shown = {{Log, "host log file"},   {State, "state file"},
                                               {Catalog, "snapshot catalogue"}, {JobFile, "job file"},
                                               {Config, "host configuration"},
                                               {Password, "password file of SMI-S provider 'p'"},
                                               {ProxyJob, "job file of proxy host 'px'"}};
    enum Form { SamePath, OtherSpelling, SymLink, HardLink };
    enum Command { Run, SmisRun, SmisCmd, CatalogList };
    const struct {
        Role written, other;
        Form form;
        std::vector<Command> commands;
        bool absent = false;  // the other file is not there yet
    } cases[] = {
        {Log, JobFile, SamePath, {Run, SmisRun, SmisCmd}},
        {Log, Config, HardLink, {Run, SmisRun, SmisCmd}},
        {Log, Password, OtherSpelling, {Run, SmisRun, SmisCmd}},
        {Log, State, HardLink, {Run, SmisRun}},
        {Log, Catalog, OtherSpelling, {Run, CatalogList}},
        {State, JobFile, HardLink, {Run, SmisRun}},
        {State, Config, SymLink, {Run, SmisRun}},
        {State, Password, SamePath, {Run, SmisRun}},
        {State, Catalog, SamePath, {Run, CatalogList}},
        {Catalog, JobFile, SymLink, {Run, CatalogList}},
        {Catalog, Config, OtherSpelling, {Run, CatalogList}},
        {Catalog, Password, HardLink, {Run, CatalogList}},
        {Catalog, State, SymLink, {Run, CatalogList}},
        {State, Catalog, OtherSpelling, {Run}, true},
        {Log, State, OtherSpelling, {Run, SmisRun}, true},
        {Log, ProxyJob, SymLink, {Run, SmisRun, SmisCmd}},
        {State, ProxyJob, OtherSpelling, {Run, SmisRun}},
        {Catalog, ProxyJob, HardLink, {Run, CatalogList}},
    };
    const char* formNames[] = {"same path", "another spelling", "symbolic link", "hard link"};
    const std::string request = R"({"context": "", "type": "1", "request": ""})";
    int n = 0;
    for (const auto& c : cases) {
        TempDir dir("snaphost-hostile");
        const std::string sub = dir.file("sub");
        ASSERT_TRUE(std::filesystem::create_directory(sub));
        std::map<Role, std::string> path;
        for (const auto& kv : names) path[kv.first] = dir.file(kv.second);
        // The other file is there (an empty state file or catalogue is a new
        // one, taken as such); the written one is the other's under a name.
        const std::string other = path[c.other];
        const std::string alias = dir.file("alias-" + std::to_string(++n));
        switch (c.form) {
        case SamePath: path[c.written] = other; break;
        case OtherSpelling: path[c.written] = sub + "/../" + names.at(c.other); break;
        case SymLink: path[c.written] = alias; break;
        case HardLink: path[c.written] = alias; break;
        }
        nlohmann::json job = {
            {"hostConfig", path[Config]},
            {"stateFile", path[State]},
            {"jobId", 7},
            {"proxies", {{"px", path[ProxyJob]}}},
            {"hostConfigValues", {{"OMSOHost", {{"LogFile", path[Log]}, {"SnapCatalog", path[Catalog]}}}}},
            {"smisProviders",
             {{"p", {{"address", "127.0.0.1"}, {"port", 1}, {"namespace", "root/ibm"}, {"user", "u"},
                     {"passwordFile", path[Password]}}}}},
            {"snapshots",
             {{{"name", "db"}, {"sourcePath", "/dev/sdb"}, {"engineType", 28},
               {"smis", {{"provider", "p"}, {"systemName", "S1"}, {"snapName", "db-snap"}, {"snapOp", 4},
                         {"sourceDev", "V1"}}}}}}};
        dir.write(names.at(JobFile), job.dump(2));
        dir.write(names.at(Config), "[OMSOHost]\nVirtualSleep = 1\n");
        dir.writePrivate(names.at(Password), "pw\n");
        dir.write(names.at(ProxyJob), "{\"snapshots\": []}");
        if (c.other == Log) dir.write(names.at(Log), "an earlier line\n");
        if ((c.other == State || c.other == Catalog) && !c.absent) dir.write(names.at(c.other), "");
        if (c.form == SymLink) {
            ASSERT_EQ(0, ::symlink(other.c_str(), alias.c_str()));
        }
        if (c.form == HardLink) {
            ASSERT_EQ(0, ::link(other.c_str(), alias.c_str()));
        }
        std::map<std::string, std::string> before;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
            before[e.path().string()] = e.is_regular_file() ? readFile(e.path().string()) : "";

        const std::string jobPath = path[JobFile];
        for (const Command command : c.commands) {
            std::vector<std::string> args;
            switch (command) {
            case Run: args = {"run", "prepareDevices", "--job", jobPath, "--plugin", FIXTURE_PLUGIN}; break;
            case SmisRun: args = {"smis", "run", "PrepareSnap", "--job", jobPath, "--plugin", OMSO_PLUGIN}; break;
            case SmisCmd:
                args = {"smis", "cmd", "chkcopysup", "S1", "8", "--provider", "p", "--job", jobPath, "--plugin",
                        OMSO_PLUGIN};
                break;
            case CatalogList: args = {"catalog", "list", "--job", jobPath}; break;
            }
            SCOPED_TRACE(shown.at(c.written) + " as the " + shown.at(c.other) + " (" + formNames[c.form] +
                         (c.absent ? ", neither there yet" : "") + "): " + args[0] + " " + args[1]);
            const Result r = omtest::run(SNAPHOST_BIN, args, &request);
            EXPECT_EQ(74, r.rc) << r.out << r.err;
            EXPECT_EQ("", r.out);
            // Two written files are named in the order log, state, catalogue.
            const bool swapped = c.other < c.written;
            const std::string first = swapped ? shown.at(c.other) : shown.at(c.written);
            const std::string second = swapped ? shown.at(c.written) : shown.at(c.other);
            EXPECT_EQ(0u, r.err.find("snaphost: " + first + " ")) << r.err;
            EXPECT_NE(std::string::npos, r.err.find(" is the " + second + " ")) << r.err;
            expectOneLine(r, args[0]);
        }
        std::map<std::string, std::string> after;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
            after[e.path().string()] = e.is_regular_file() ? readFile(e.path().string()) : "";
        EXPECT_EQ(before, after) << shown.at(c.written) << " as the " << shown.at(c.other) << ": a file changed or was made";
    }
}

// A job file is read only when it is a regular file: a FIFO (whose opening
// for reading would wait for a writer for ever), a device or a directory is
// refused at once with 65.
TEST(SnapHostHostileFiles, JobFilesThatAreNotRegularFiles) {
    TempDir dir("snaphost-hostile");
    const std::string fifo = dir.file("job.fifo");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    const std::string plugin = FIXTURE_PLUGIN;
    for (const std::string& path : {fifo, std::string("/dev/null"), dir.path()}) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"show", "--job", path},
              std::vector<std::string>{"run", "snapDevices", "--job", path, "--plugin", plugin},
              std::vector<std::string>{"catalog", "list", "--job", path}}) {
            Result r = snaphost(args);
            EXPECT_EQ(65, r.rc) << path << " " << args[0] << "\n" << r.err;
            EXPECT_NE(std::string::npos, r.err.find("not a regular file")) << path << "\n" << r.err;
            expectOneLine(r, path);
        }
    }
}

// What the user gave and snaphost echoes in an error is bounded and stays on
// one line: a megabyte of key, escape sequences and new lines.
TEST(SnapHostHostileFiles, EchoedKeysAndNamesAreBoundedAndEscaped) {
    TempDir dir("snaphost-hostile");
    const std::string plugin = FIXTURE_PLUGIN;
    const std::string hugeKey = std::string(1 << 20, 'k');
    // One argument of a command line holds at most 128 KiB.
    const std::string longArg = std::string(100000, 'k');
    const std::string nasty = "bad\nkey\x1b[31m\r\t";
    auto jobWithSnapshotKey = [&](const std::string& name, const std::string& key) {
        nlohmann::json j = {{"snapshots", {{{"name", "a"}, {key, 1}}}}};
        return dir.write(name, j.dump());
    };
    auto jobWithMetadataKey = [&](const std::string& name, const std::string& key) {
        nlohmann::json j = {{"snapshots", {{{"name", "a"}, {"metadata", {{key, "x"}}}}}}};
        return dir.write(name, j.dump());
    };
    nlohmann::json proxies = {{"snapshots", nlohmann::json::array()}, {"proxies", {{hugeKey + nasty, ""}}}};
    const RefusalCase cases[] = {
        {"huge unknown field", {"show", "--job", jobWithSnapshotKey("huge.json", hugeKey)}, 65, "unknown field 'kkkk"},
        {"unknown field with control characters", {"show", "--job", jobWithSnapshotKey("nasty.json", nasty)}, 65,
         "unknown field 'bad\\nkey\\x1b[31m\\r\\t'"},
        {"huge metadata key", {"show", "--job", jobWithMetadataKey("md.json", hugeKey + "\n")}, 65, "is not an integer"},
        {"huge proxy name", {"show", "--job", dir.write("px.json", proxies.dump())}, 65, "proxies"},
        {"huge entry-point name",
         {"run", longArg + nasty, "--job", dir.write("ok.json", kHostileJob), "--plugin", plugin}, 64,
         "is not a batch entry point"},
        {"entry-point name with control characters", {"run", nasty, "--job", dir.file("ok.json"), "--plugin", plugin},
         64, "'bad\\nkey\\x1b[31m\\r\\t' is not a batch entry point"},
        {"unknown command", {longArg + nasty}, 64, "unknown command"},
    };
    for (const auto& c : cases) {
        Result r = snaphost(c.args);
        EXPECT_EQ(c.rc, r.rc) << c.what << "\n" << r.err.substr(0, 300);
        EXPECT_NE(std::string::npos, r.err.find(c.expect)) << c.what << "\n" << r.err.substr(0, 300);
        EXPECT_LT(r.err.size(), 1024u) << c.what;
        EXPECT_EQ(std::string::npos, r.err.find('\x1b')) << c.what;
        expectOneLine(r, c.what);
    }
}

// Every number option is decimal: leading zeros are allowed ("010" is ten),
// hexadecimal, octal-looking forms read as octal, signs where the value
// cannot be negative and trailing text are refused; `catalog add` takes
// only an identifier of the plug-in's form.
TEST(SnapHostHostileFiles, NumberOptionsAreDecimalAndIdentifiersHaveTheirForm) {
    TempDir dir("snaphost-hostile");
    const std::string db = dir.file("catalog.db");
    const std::string id = "000197800123-00A1-00B2";
    struct Case {
        std::vector<std::string> args;
        int rc;
        int engine;   // with rc 0: the engine id the catalogue then holds
        int control;  // and the control host
    } cases[] = {
        {{"catalog", "add", id, "--engine", "0x10"}, 64, 0, 0},
        {{"catalog", "add", id, "--engine", "1e3"}, 64, 0, 0},
        {{"catalog", "add", id, "--engine", "+5"}, 64, 0, 0},
        {{"catalog", "add", id, "--engine", "-5"}, 64, 0, 0},
        {{"catalog", "add", id, "--engine", "28", "--control-host", "0x1"}, 64, 0, 0},
        {{"catalog", "add", id, "--engine", "28", "--control-host", "7 "}, 64, 0, 0},
        {{"catalog", "add", id, "--engine", "99999999999"}, 64, 0, 0},
        {{"catalog", "fault", "refuse", "--count", "0x2"}, 64, 0, 0},
        {{"catalog", "fault", "op3", "--code", "0x10"}, 64, 0, 0},
        {{"catalog", "add", "000197800123-00A1", "--engine", "28"}, 64, 0, 0},
        {{"catalog", "add", "0001-00A1-00 B2", "--engine", "28"}, 64, 0, 0},
        {{"catalog", "add", "0001-00A1-", "--engine", "28"}, 64, 0, 0},
        {{"catalog", "add", "-00A1-00B2", "--engine", "28"}, 64, 0, 0},
        {{"catalog", "add", "0001-00A1-00:B2", "--engine", "28"}, 64, 0, 0},
        {{"catalog", "add", "0001--00B2", "--engine", "28"}, 64, 0, 0},
        {{"catalog", "add", "0001-00A1-00B2\n", "--engine", "28"}, 64, 0, 0},
        {{"catalog", "add", id, "--engine", "010", "--control-host", "007"}, 0, 10, 7},
        {{"catalog", "add", id, "--engine", "0"}, 0, 0, 0},
        // Everything after the second "-" is the target.
        {{"catalog", "add", "000197800123-00A1-00B2-1", "--engine", "3"}, 0, 3, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--catalog", db});
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        Result r = snaphost(args);
        EXPECT_EQ(c.rc, r.rc) << shown << "\n" << r.err;
        if (c.rc != 0) {
            expectOneLine(r, shown);
            continue;
        }
        Result list = snaphost({"catalog", "list", "--json", "--catalog", db});
        ASSERT_EQ(0, list.rc) << list.err;
        auto rows = nlohmann::json::parse(list.out)["snapshots"];
        ASSERT_EQ(1u, rows.size()) << list.out;
        EXPECT_EQ(c.engine, rows[0]["engineId"]) << shown;
        EXPECT_EQ(c.control, rows[0]["controlHostId"]) << shown;
        ASSERT_EQ(0, snaphost({"catalog", "remove", c.args[2], "--catalog", db}).rc);
    }
    // A negative fault code stays allowed: codes are signed.
    Result r = snaphost({"catalog", "fault", "op3", "--code", "-0012", "--catalog", db});
    EXPECT_EQ(0, r.rc) << r.err;
    r = snaphost({"catalog", "fault", "list", "--catalog", db});
    EXPECT_NE(std::string::npos, r.out.find("op3 code -12")) << r.out;
}

}  // namespace
