// snaphost's host services as a host runs them: the proxy host (the runner
// registered on a batch, and "snaphost serve-remote" in its own process),
// the snapshot catalogue kept after prepare and delete, and the release of
// a job's reservations.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "ContextChecksum.h"
#include "HostProcesses.h"
#include "JobFile.h"
#include "SnapHost.h"
#include "host/HostLog.h"
#include "host/OMSOFx.h"
#include "host/OMPlatformInfo.h"
#include "host/OmProcess.h"
#include "host/SnapCatalog.h"
#include "records/OMSOFxOMSYMAPIMsgs.h"

namespace {

using json = nlohmann::json;

const std::string kArray = "000197800123";
// Stands for an engine context: it carries the SMI-S password, so no log
// line, output or file may show it.
const std::string kContext = "sSMISPwd=Pa55-w0rd-never-shown\nsSMISUser=admin\n";

using omtest::Result;
using omtest::TempDir;

using omtest::readFile;

Result snaphost(const std::vector<std::string>& args, const std::string* input = nullptr) {
    return omtest::run(SNAPHOST_BIN, args, input);
}

// The answer of the test server, one "key=value" line each, the request last.
std::map<std::string, std::string> parseAnswer(const std::string& answer) {
    std::map<std::string, std::string> m;
    std::size_t pos = 0;
    while (pos < answer.size()) {
        auto eq = answer.find('=', pos);
        if (eq == std::string::npos) break;
        std::string key = answer.substr(pos, eq - pos);
        if (key == "request") {
            m[key] = answer.substr(eq + 1);
            break;
        }
        auto nl = answer.find('\n', eq);
        m[key] = answer.substr(eq + 1, nl == std::string::npos ? std::string::npos : nl - eq - 1);
        pos = nl == std::string::npos ? answer.size() : nl + 1;
    }
    return m;
}

char processState(int pid) {
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return '\0';
    return stat[close + 2];
}

// Processes still running (not zombies) whose command line holds the text;
// waits (bounded) for processes that were just killed to finish.
int runningWith(const std::string& text) {
    int found = 0;
    for (int attempt = 0; attempt < 5000; ++attempt) {
        found = 0;
        for (const auto& e : std::filesystem::directory_iterator("/proc")) {
            std::string name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::string cmdline = readFile(e.path().string() + "/cmdline");
            if (cmdline.find(text) == std::string::npos) continue;
            char st = processState(std::stoi(name));
            if (st != '\0' && st != 'Z' && st != 'X') ++found;
        }
        if (found == 0) return 0;
        ::usleep(1000);
    }
    return found;
}

// The caller's job (proxies "proxyA" and "slow") and the proxy job, each
// with a host configuration of its own; the caller's configuration file is
// also in the environment, where the proxy must not pick it up.
class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        OMPlatformInfo::reset();
        std::filesystem::create_directories(dir.file("proxy-home"));
        std::filesystem::create_directories(dir.file("proxy-log"));
        std::filesystem::create_directories(dir.file("caller-log"));
        callerIni = dir.write("caller.ini", "[EventManager]\nSYMAPI_HOME_DIR = " + dir.file("caller-home") +
                                                "\ndEVLOGDIR = " + dir.file("caller-log") +
                                                "\n[OMSOHost]\nVirtualSleep = 1\nRemoteTimeoutMs = 60000\n");
        ::setenv("OMSO_HOST_CONFIG", callerIni.c_str(), 1);
        json proxy = {{"hostConfigValues",
                       {{"EventManager",
                         {{"SYMAPI_HOME_DIR", dir.file("proxy-home")}, {"dEVLOGDIR", dir.file("proxy-log")}}},
                        {"OMSOHost", {{"VirtualSleep", 1}}}}},
                      {"jobId", 9},
                      {"arrays", {{kArray, "{arrayId:" + kArray + ",engineId:28}"}}},
                      {"serveArray", kArray}};
        proxyJob = dir.write("proxyA.json", proxy.dump());
        callerJob = dir.write("job.json", R"({
          "jobId": 42,
          "proxies": {"proxyA": "proxyA.json", "missing": "no-such-proxy.json"},
          "snapshots": [{"name": "snapA", "sourcePath": "/dev/sdb"}]
        })");
        job = snaphost::loadJob(callerJob);
        snaphost::applyHostConfig(job);
        snap = std::make_unique<OMSO::HostSnapInfo>("snapA");
        batch.pointers.push_back(snap.get());
        batch.os.setBatch(batch.pointers.data(), 1);
        batch.os.setJobId(job.jobId);
        snaphost::installHostServices(job, batch, SERVICES_PLUGIN, dir.file("job.state"), SNAPHOST_BIN);
    }
    void TearDown() override {
        ::unsetenv("OMSO_HOST_CONFIG");
        OMPlatformInfo::reset();
        OMSO::HostLog::resetFile();
    }
    void setRequest(const std::string& type, const std::string& request) {
        snap->setMetadata(91, kContext.c_str());
        snap->setMetadata(61, type.c_str());
        snap->setMetadataBlob(60, request.c_str());
    }
    std::string answer() const { return snap->metadata(60).value_or("<none>"); }

    TempDir dir{"snaphost-svc"};
    std::string callerIni, proxyJob, callerJob;
    snaphost::Job job;
    std::unique_ptr<OMSO::HostSnapInfo> snap;
    snaphost::Batch batch;
};

TEST_F(ProxyTest, RoundTripRunsInAnotherProcessOnTheProxyConfiguration) {
    std::string request = "line one\nkey=value\n\\back\\slash\\\n";
    request += std::string(1024 * 1024, 'r');
    request += "\n=end=";
    setRequest("11", request);
    OMSO::LogCapture cap;
    ASSERT_TRUE(batch.os.runRemoteOperation("proxyA")) << cap.dump();
    auto a = parseAnswer(answer());
    ASSERT_TRUE(a.count("pid")) << answer().substr(0, 200);
    EXPECT_NE(std::to_string(::getpid()), a["pid"]);
    EXPECT_EQ("11", a["type"]);
    EXPECT_EQ(contextChecksum(kContext), a["context"]);
    EXPECT_EQ("9", a["job"]);
    EXPECT_EQ(dir.file("proxy-home"), a["home"]);
    EXPECT_EQ("{arrayId:" + kArray + ",engineId:28}", a["array"]);
    EXPECT_TRUE(a["request"] == request) << "request changed on the way (" << a["request"].size() << " bytes)";

    // The proxy logs into its own log directory, not the caller's.
    EXPECT_NE(std::string::npos, readFile(dir.file("proxy-log/omsohost.log")).find("Served request type [11]"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("caller-log/omsohost.log")) &&
                 readFile(dir.file("caller-log/omsohost.log")).find("Served request") != std::string::npos);

    // Neither side logs the context: not the caller's capture, not the
    // proxy's host log file.
    for (const auto& r : cap.records()) EXPECT_EQ(std::string::npos, r.text.find("Pa55-w0rd")) << r.text;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("proxy-log")))
        EXPECT_EQ(std::string::npos, readFile(e.path().string()).find("Pa55-w0rd")) << e.path();
}

TEST_F(ProxyTest, EveryFailureIsFalseWithOneLineAndNothingLeftRunning) {
    std::string pidFile = dir.file("hang.pid");
    OMPlatformInfo::setValue("OMSOHost", "RemoteMaxAnswer", "4096");
    struct Case {
        const char* what;
        std::string host, request, lineHas;
        const char* timeoutMs;
    } cases[] = {
        {"unknown proxy name", "proxyZ", "hello", "unknown proxy host [proxyZ]", "60000"},
        {"proxy job missing", "missing", "hello", "exited with 65", "60000"},
        {"server crashes", "proxyA", "CRASH", "ended by signal", "60000"},
        {"server hangs past the time-out", "proxyA", "HANG:" + pidFile, "did not answer within 400 ms", "400"},
        {"answer over the cap", "proxyA", "BIG:5000", "answer of 5000 bytes refused", "60000"},
        {"server reports failure", "proxyA", "FAIL", "Remote operation on [proxyA] failed", "60000"},
    };
    for (const auto& c : cases) {
        OMPlatformInfo::setValue("OMSOHost", "RemoteTimeoutMs", c.timeoutMs);
        setRequest("2", c.request);
        OMSO::LogCapture cap;
        EXPECT_FALSE(batch.os.runRemoteOperation(c.host.c_str())) << c.what;
        // The host layer's one warning about its test-only switches comes
        // with the first line logged after the configuration was read.
        std::vector<OMSO::LogRecord> lines;
        for (auto& r : cap.records())
            if (r.tag != "OMPlatformInfo") lines.push_back(r);
        ASSERT_EQ(1u, lines.size()) << c.what << "\n" << cap.dump();
        EXPECT_NE(std::string::npos, lines[0].text.find(c.lineHas)) << c.what << ": " << lines[0].text;
        EXPECT_EQ(std::string::npos, lines[0].text.find("Pa55-w0rd"));
        // The request stays where it was: nothing came back.
        EXPECT_EQ(c.request, answer()) << c.what;
        // Neither serve-remote nor anything it started is left running (the
        // hanging server's own child carries the same command line).
        EXPECT_EQ(0, runningWith(proxyJob)) << c.what;
    }
}

TEST_F(ProxyTest, ServeRemoteRefusesMalformedInputBeforeLoadingThePlugin) {
    const std::string valid = json{{"context", kContext}, {"type", "11"}, {"request", "x"}}.dump();
    const std::string cases[] = {
        "",
        "not json",
        "[1,2,3]",
        R"({"context": "c", "type": "11"})",
        R"({"context": "c", "type": "11", "request": "r", "extra": 1})",
        R"({"context": "c", "type": 11, "request": "r"})",
        R"({"context": "c", "type": "1x", "request": "r"})",
        R"({"context": "c", "type": "1234", "request": "r"})",
        R"({"context": "c\u0000d", "type": "11", "request": "r"})",
        valid.substr(0, valid.size() - 1),
    };
    for (const auto& input : cases) {
        // A plug-in that cannot be loaded: 69 would mean it was tried.
        Result r = snaphost({"serve-remote", "--job", proxyJob, "--plugin", dir.file("absent.so")}, &input);
        EXPECT_EQ(65, r.rc) << input << "\n" << r.err;
        EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(std::string::npos, r.err.find("Pa55-w0rd"));
    }
    Result r = snaphost({"serve-remote", "--job", proxyJob, "--plugin", dir.file("absent.so")}, &valid);
    EXPECT_EQ(69, r.rc) << r.err;
    r = snaphost({"serve-remote", "--job", proxyJob, "--plugin", SERVICES_PLUGIN}, &valid);
    ASSERT_EQ(0, r.rc) << r.err;
    auto doc = json::parse(r.out);
    EXPECT_EQ(true, doc["result"]);
    EXPECT_EQ("x", parseAnswer(doc["answer"])["request"]);
    r = snaphost({"serve-remote", "--job", proxyJob, "--plugin", SERVICES_PLUGIN, "--entry", "snapDevices"}, &valid);
    EXPECT_EQ(0, r.rc) << r.err;
    EXPECT_EQ(false, json::parse(r.out)["result"]);
}

// A proxy serving as one of an earlier version reads a deletion request and
// writes it again without the guard flag of its elements; a request that
// does not read is refused before the plug-in is loaded, and one that reads
// reaches the plug-in with every other field as sent.
TEST_F(ProxyTest, AnEarlierProxyRewritesADeletionRequestOrRefusesOneThatDoesNotRead) {
    json earlier = json::parse(readFile(proxyJob));
    earlier["ignoresDeleteGuard"] = true;
    const std::string earlierJob = dir.write("proxyEarlier.json", earlier.dump());
    OMSO::VMAX::OMSOFxOMSYMAPIMsgs* raw = nullptr;
    ASSERT_EQ(0, OMSO::VMAX::OMSOFxOMSYMAPIMsgs::instantiate(raw, 0));
    const std::unique_ptr<OMSO::VMAX::OMSOFxOMSYMAPIMsgs> codec(raw);
    _OMSYMAPIDeleteCopyParamsList list;
    for (const std::string& target : {std::string("0400"), std::string(300, 'T')}) {
        _OMSYMAPIDeleteCopyParams p;
        p.sSymmId = kArray;
        p.sSourceDevName = "0100";
        p.sTargetDevName = target;
        p.bTerminateSession = true;
        p.bReserveField1 = true;  // the guard
        list.paramsList.push_back(p);
    }
    OMSO::OMSOBuffer name, out;
    ASSERT_EQ(0, codec->serialize(list, name, out));
    const std::string sent = out.getBufferString();
    const std::string type = std::to_string(static_cast<int>(OMSYMAPI_REQ_TYPE_DELETE));
    const auto envelope = [&](const std::string& request) {
        return json{{"context", kContext}, {"type", type}, {"request", request}}.dump();
    };
    for (const std::string& bad : {std::string("x"), std::string(), sent.substr(0, sent.size() / 2),
                                   sent.substr(0, sent.size() / 3) + sent.substr(2 * sent.size() / 3),
                                   std::string(4000, '{')}) {
        const std::string input = envelope(bad);
        const Result r = snaphost({"serve-remote", "--job", earlierJob, "--plugin", dir.file("absent.so")}, &input);
        EXPECT_EQ(65, r.rc) << bad << "\n" << r.err;
        EXPECT_NE(std::string::npos, r.err.find("malformed request: the deletion request does not read")) << r.err;
        EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
    }
    const std::string input = envelope(sent);
    // A current proxy passes the request on untouched.
    Result r = snaphost({"serve-remote", "--job", proxyJob, "--plugin", SERVICES_PLUGIN}, &input);
    ASSERT_EQ(0, r.rc) << r.err;
    EXPECT_EQ(sent, parseAnswer(json::parse(r.out)["answer"])["request"]);
    r = snaphost({"serve-remote", "--job", earlierJob, "--plugin", SERVICES_PLUGIN}, &input);
    ASSERT_EQ(0, r.rc) << r.err;
    const std::string served = parseAnswer(json::parse(r.out)["answer"])["request"];
    _OMSYMAPIDeleteCopyParamsList read;
    OMSO::OMSOBuffer in(served.c_str());
    ASSERT_EQ(0, codec->deserialize(in, read)) << served;
    ASSERT_EQ(list.paramsList.size(), read.paramsList.size());
    for (std::size_t i = 0; i < read.paramsList.size(); ++i) {
        EXPECT_FALSE(read.paramsList[i].bReserveField1);
        EXPECT_TRUE(read.paramsList[i].bTerminateSession);
        EXPECT_EQ(list.paramsList[i].sSymmId, read.paramsList[i].sSymmId);
        EXPECT_EQ(list.paramsList[i].sTargetDevName, read.paramsList[i].sTargetDevName);
    }
}

// A remote request made by a plug-in inside "snaphost run", as a host runs it.
TEST_F(ProxyTest, SnaphostRunCarriesTheRequestAndKeepsNoRequestMetadata) {
    std::string request = "multi\nline=text\\ with = and \\\\";
    json callerJob = {{"jobId", 42},
                      {"stateFile", "run.state"},
                      {"proxies", {{"proxyA", "proxyA.json"}}},
                      {"hostConfigValues", {{"OMSOHost", {{"VirtualSleep", 1}}}}},
                      {"snapshots",
                       {{{"name", "snapA"},
                         {"snapConfig", {{"TEST_CONTEXT", kContext}, {"TEST_TYPE", "3"}, {"TEST_PROXY", "proxyA"}}},
                         {"metadata", {{"0", "ID-snapA"}, {"70", request}}}}}}};
    std::string jobFile = dir.write("run.json", callerJob.dump());
    ::unsetenv("OMSO_HOST_CONFIG");
    Result r = snaphost({"run", "snapDevices", "--job", jobFile, "--plugin", SERVICES_PLUGIN, "--json"});
    ASSERT_EQ(0, r.rc) << r.err << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("Pa55-w0rd"));
    auto doc = json::parse(r.out);
    auto md = doc["snapshots"][0]["metadata"];
    auto a = parseAnswer(md["71"].get<std::string>());
    EXPECT_NE(md["72"].get<std::string>(), a["pid"]);
    EXPECT_EQ(request, a["request"]);
    EXPECT_EQ(contextChecksum(kContext), a["context"]);
    // The state file holds neither the context nor the request metadata.
    std::string state = readFile(dir.file("run.state"));
    EXPECT_EQ(std::string::npos, state.find("Pa55-w0rd"));
    Result show = snaphost({"show", "--job", jobFile, "--json"});
    ASSERT_EQ(0, show.rc) << show.err;
    auto kept = json::parse(show.out)["snapshots"][0]["metadata"];
    for (const char* id : {"91", "61", "60"}) EXPECT_FALSE(kept.contains(id)) << id;
    EXPECT_TRUE(kept.contains("71"));
}

// ---------------------------------------------------------------------------
// Catalogue upkeep through snaphost.

class CatalogTest : public ::testing::Test {
protected:
    std::string writeJob(const std::string& id, int status) {
        json j = {{"jobId", 7},
                  {"hostConfigValues", {{"OMSOHost", {{"VirtualSleep", 1}}}}},
                  {"snapshots",
                   {{{"name", "snapA"},
                     {"sourcePath", "/dev/sdb"},
                     {"controlHostId", 3},
                     {"smSnapId", 11},
                     {"arrays", {{kArray, "{arrayId:" + kArray + ",engineId:28}"}}},
                     {"snapConfig", {{"TEST_ID", id}, {"TEST_STATUS", status}}}}}}};
        return dir.write("job.json", j.dump());
    }
    json catalog(const std::string& what, const std::string& jobFile) {
        Result r = snaphost({"catalog", what, "--job", jobFile, "--json"});
        EXPECT_EQ(0, r.rc) << r.err;
        return json::parse(r.out.empty() ? "{}" : r.out);
    }
    Result run(const std::string& entry, const std::string& jobFile, bool keep = false) {
        std::vector<std::string> args = {"run", entry, "--job", jobFile, "--plugin", SERVICES_PLUGIN};
        if (keep) args.push_back("--keep-reservations");
        return snaphost(args);
    }
    TempDir dir{"snaphost-svc"};
};

TEST_F(CatalogTest, PrepareAddsDeleteRemovesAndReservationsEndWithTheRun) {
    const std::string id = kArray + "-0100-0A00";
    std::string jobFile = writeJob(id, 1);
    Result r = run("prepareDevices", jobFile);
    ASSERT_EQ(0, r.rc) << r.err << r.out;
    auto list = catalog("list", jobFile);
    ASSERT_EQ(1u, list["snapshots"].size()) << list.dump();
    EXPECT_EQ(id, list["snapshots"][0]["identifier"]);
    EXPECT_EQ(28, list["snapshots"][0]["engineId"]);
    EXPECT_EQ(3, list["snapshots"][0]["controlHostId"]);
    EXPECT_EQ(7, list["snapshots"][0]["ownerJobId"]);
    EXPECT_EQ("snapA", list["snapshots"][0]["ownerSnapshot"]);
    EXPECT_EQ(dir.file("snapcatalog.db"), list["catalog"]);
    // The user's remove leaves an entry naming its owner unless it acts for
    // that job (--owner), and says whose it is.
    for (const char* owner : {"", "8"}) {
        std::vector<std::string> args = {"catalog", "remove", id, "--job", jobFile};
        if (*owner != '\0') args.insert(args.end(), {"--owner", owner});
        const Result left = snaphost(args);
        EXPECT_EQ(1, left.rc) << owner << left.err;
        EXPECT_NE(std::string::npos, left.err.find("is held by job 7's snapshot snapA: left as it is")) << left.err;
        EXPECT_EQ(1u, catalog("list", jobFile)["snapshots"].size()) << owner;
    }
    r = snaphost({"catalog", "remove", id, "--owner", "7", "--job", jobFile});
    EXPECT_EQ(0, r.rc) << r.err;
    EXPECT_EQ("removed 1 entry\n", r.out);
    EXPECT_TRUE(catalog("list", jobFile)["snapshots"].empty());
    ASSERT_EQ(0, run("prepareDevices", jobFile).rc);
    // prepare reserved the target; the run released it at its end.
    EXPECT_TRUE(catalog("reservations", jobFile)["reservations"].empty());

    // Kept with --keep-reservations, until released by hand. (The snapshot
    // is taken out of the catalogue first: while the catalogue holds it, its
    // target is in use and no registration is granted for it.)
    OMSO::SnapCatalog(dir.file("snapcatalog.db")).removeSnapshot(3, id);
    r = run("prepareDevices", jobFile, true);
    ASSERT_EQ(0, r.rc) << r.err;
    auto held = catalog("reservations", jobFile)["reservations"];
    ASSERT_EQ(1u, held.size());
    EXPECT_EQ("A00", held[0]["target"]);
    EXPECT_EQ(7, held[0]["jobId"]);
    Result rel = snaphost({"catalog", "release", "7", "--job", jobFile});
    EXPECT_EQ(0, rel.rc) << rel.err;
    EXPECT_TRUE(catalog("reservations", jobFile)["reservations"].empty());

    // Delete with status 20 removes the identifier; another status keeps it.
    writeJob(id, 21);
    ASSERT_EQ(1, run("deleteSnaps", jobFile).rc);
    EXPECT_EQ(1u, catalog("list", jobFile)["snapshots"].size());
    writeJob(id, 20);
    ASSERT_EQ(0, run("deleteSnaps", jobFile).rc);
    EXPECT_TRUE(catalog("list", jobFile)["snapshots"].empty());
}

TEST_F(CatalogTest, OnlyPreparedRealIdentifiersAreAdded) {
    struct Case {
        std::string id;
        int status;
    } cases[] = {{kArray + "-0100-0A01", 2}, {"DUMMY", 1}, {"", 1}};
    for (const auto& c : cases) {
        std::string jobFile = writeJob(c.id, c.status);
        run("prepareDevices", jobFile);
        EXPECT_TRUE(catalog("list", jobFile)["snapshots"].empty()) << c.id << " " << c.status;
    }
}

TEST_F(CatalogTest, CatalogCommandsForUsers) {
    std::string db = dir.file("users.db");
    // Reading a catalogue that is not there shows it empty and makes none.
    for (const std::vector<std::string>& read : {std::vector<std::string>{"catalog", "list", "--catalog", db},
                                                 {"catalog", "reservations", "--catalog", db},
                                                 {"catalog", "fault", "list", "--catalog", db}}) {
        const Result shown = snaphost(read);
        EXPECT_EQ(0, shown.rc) << read[1] << ": " << shown.err;
        EXPECT_FALSE(std::filesystem::exists(db)) << read[1];
    }
    EXPECT_NE(std::string::npos, snaphost({"catalog", "list", "--catalog", db}).out.find("0 snapshot(s) in " + db));
    Result r = snaphost({"catalog", "add", kArray + "-0001-0002", "--engine", "28", "--control-host", "1",
                         "--catalog", db});
    ASSERT_EQ(0, r.rc) << r.err;
    r = snaphost({"catalog", "list", "--catalog", db});
    ASSERT_EQ(0, r.rc) << r.err;
    EXPECT_NE(std::string::npos, r.out.find(kArray + "-0001-0002")) << r.out;

    // Faults set here act on the service in other processes.
    r = snaphost({"catalog", "fault", "refuse", "--count", "2", "--catalog", db});
    ASSERT_EQ(0, r.rc) << r.err;
    r = snaphost({"catalog", "fault", "list", "--catalog", db});
    EXPECT_NE(std::string::npos, r.out.find("refuse code 0 next 2")) << r.out;
    EXPECT_EQ(1u, OMSO::SnapCatalog(db).faults().size());
    r = snaphost({"catalog", "fault", "clear", "--catalog", db});
    EXPECT_TRUE(OMSO::SnapCatalog(db).faults().empty());

    struct Bad {
        std::vector<std::string> args;
        int rc;
        std::string err = "";  // part of the one line on standard error
    } bad[] = {
        {{"catalog", "fault", "op3x", "--catalog", db}, 64},
        {{"catalog", "release", "seven", "--catalog", db}, 64},
        {{"catalog", "add", "id-without-engine", "--catalog", db}, 64},
        {{"catalog", "list"}, 64},
        {{"catalog", "list", "--catalog", dir.write("junk.db", std::string(2048, 'j'))}, 74},
        // Removing what is not there succeeds (it is gone), but says so.
        {{"catalog", "remove", "nosuch-1-2", "--catalog", db}, 0,
         "snaphost: catalog remove: no entry matches 'nosuch-1-2'; nothing removed\n"},
        {{"catalog", "remove", kArray + "-0001-0002", "--engine", "9", "--control-host", "1", "--catalog", db}, 0,
         "no entry matches '" + kArray + "-0001-0002' with that engine and control host; nothing removed\n"},
        {{"catalog", "claim", "5", "--catalog", db}, 64, "needs a job id and --array ID"},
        {{"catalog", "forget", "5", "--array", "nosuch", "--catalog", db}, 0, "no pending pair of job 5"},
        // A target that is no device name is refused, never read as
        // another device or as every target.
        {{"catalog", "claim", "5", "--array", kArray, "--target", "40O", "--catalog", db}, 64, "is not a device name"},
        {{"catalog", "forget", "5", "--array", kArray, "--target", "", "--catalog", db}, 64, "is not a device name"},
        {{"catalog", "claim", "5", "--array", kArray, "--target", "0x400", "--catalog", db}, 64,
         "is not a device name"},
        // A negative job id is every job to the catalogue: the record it
        // would write holds every job's rows again, under that id.
        {{"catalog", "claim", "-1", "--array", kArray, "--catalog", db}, 64, "needs a job id and --array ID"},
        {{"catalog", "forget", "-1", "--array", kArray, "--target", "400", "--catalog", db}, 64,
         "needs a job id and --array ID"},
        {{"catalog", "adopt", "-1", "--array", kArray, "--source", "100", "--target", "400", "--catalog", db}, 64,
         "catalog adopt needs a job id"},
    };
    for (const auto& b : bad) {
        r = snaphost(b.args);
        EXPECT_EQ(b.rc, r.rc) << b.args[1] << " " << r.err;
        EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(b.err)) << r.err;
    }
    // Pending pairs whose maker a prepare could not show: claim marks the
    // job's creation rows on the array made (0x20000), forget drops them;
    // activation rows and other jobs' rows stay as they are.
    {
        OMSO::SnapCatalog cat(db);
        const auto row = [&](const char* target, int flags) {
            OMSO::CatalogReservation r;
            r.array = kArray;
            r.source = "100";
            r.target = target;
            r.flags = flags;
            return r;
        };
        cat.recordPending(5, kArray, {row("400", 5), row("401", 5), row("400", 0x10000)});
        cat.recordPending(6, kArray, {row("402", 5)});
        const auto flags = [&](long long job) {
            std::vector<int> out;
            for (const auto& r : OMSO::SnapCatalog(db).pending(job, kArray)) out.push_back(r.flags);
            return out;
        };
        EXPECT_EQ(0, snaphost({"catalog", "claim", "5", "--array", kArray, "--target", "0400", "--catalog", db}).rc);
        EXPECT_EQ((std::vector<int>{0x10000, 5 | 0x20000, 5}), flags(5));  // by target, then flags
        EXPECT_EQ(0, snaphost({"catalog", "forget", "5", "--array", kArray, "--catalog", db}).rc);
        EXPECT_EQ((std::vector<int>{0x10000}), flags(5));
        EXPECT_EQ((std::vector<int>{5}), flags(6));
        // A session the host left (0x40000): forget drops it only where
        // --target names it, claim never marks it.
        cat.recordPending(7, kArray, {row("403", 0x40000 | 28), row("404", 28)});
        EXPECT_EQ(0, snaphost({"catalog", "claim", "7", "--array", kArray, "--target", "403", "--catalog", db}).rc);
        EXPECT_EQ(0, snaphost({"catalog", "forget", "7", "--array", kArray, "--catalog", db}).rc);
        EXPECT_EQ((std::vector<int>{0x40000 | 28}), flags(7));
        EXPECT_EQ(0, snaphost({"catalog", "forget", "7", "--array", kArray, "--target", "403", "--catalog", db}).rc);
        EXPECT_TRUE(flags(7).empty());
        // A pair a snapshot of the catalogue holds (its job took the session
        // up again) is not forgotten, with or without --target: the refusal
        // names the snapshot and its delete and changes nothing. A claim
        // takes a pair whose end was sent (0x80000) as made.
        cat.addSnapshot(5, 1, kArray + "-0100-0405");
        cat.recordPending(7, kArray, {row("405", 0x40000 | 28), row("406", 5 | 0x80000)});
        for (const std::vector<std::string>& target : {std::vector<std::string>{"--target", "0405"},
                                                      std::vector<std::string>{}}) {
            std::vector<std::string> args = {"catalog", "forget", "7", "--array", kArray, "--catalog", db};
            args.insert(args.end(), target.begin(), target.end());
            if (target.empty()) cat.recordPending(7, kArray, {row("405", 28), row("406", 5 | 0x80000)});
            const auto got = snaphost(args);
            EXPECT_EQ(1, got.rc) << got.err;
            EXPECT_NE(std::string::npos, got.err.find("snapshot " + kArray + "-0100-0405")) << got.err;
            EXPECT_NE(std::string::npos, got.err.find("deleteSnaps")) << got.err;
            EXPECT_EQ(2u, flags(7).size()) << "a refused forget changed the record";
        }
        cat.removeSnapshotEverywhere(kArray + "-0100-0405");
        EXPECT_EQ(0, snaphost({"catalog", "claim", "7", "--array", kArray, "--target", "406", "--catalog", db}).rc);
        EXPECT_EQ((std::vector<int>{28, 5 | 0x20000}), flags(7));
        // A pair whose end a delete saw through (0x100000) names no session:
        // a claim, with or without --target, never takes it as made.
        cat.recordPending(7, kArray, {row("407", 5 | 0x100000)});
        for (const std::vector<std::string>& target : {std::vector<std::string>{"--target", "0407"},
                                                      std::vector<std::string>{}}) {
            std::vector<std::string> args = {"catalog", "claim", "7", "--array", kArray, "--catalog", db};
            args.insert(args.end(), target.begin(), target.end());
            EXPECT_NE(std::string::npos, snaphost(args).err.find("is unclaimed; nothing changed"));
            EXPECT_EQ((std::vector<int>{5 | 0x100000}), flags(7));
        }
        cat.recordPending(7, kArray, {});
        // A pair whose end the job's delete sent, while the job's own entry
        // still holds its target (the delete died before its host recorded
        // it): forget, as that delete's refusal names it, is not refused,
        // and keeps the row as ended rather than dropping it, with or
        // without --target: its snapshot's steps still send nothing there.
        cat.addSnapshot(5, 1, kArray + "-0100-0420", OMSO::SnapshotOwner{9, "s0"});
        for (const std::vector<std::string>& target : {std::vector<std::string>{},
                                                      std::vector<std::string>{"--target", "0420"}}) {
            cat.recordPending(9, kArray, {row("420", 5 | 0x80000)});
            for (int again = 0; again < 2; ++again) {
                std::vector<std::string> args = {"catalog", "forget", "9", "--array", kArray, "--catalog", db};
                args.insert(args.end(), target.begin(), target.end());
                const auto got = snaphost(args);
                EXPECT_EQ(0, got.rc) << got.err;
                EXPECT_NE(std::string::npos, got.err.find("deleteSnaps run again for job 9")) << got.err;
                EXPECT_EQ((std::vector<int>{5 | 0x100000}), flags(9)) << "forget dropped the record of an end sent";
            }
        }
        cat.removeSnapshotEverywhere(kArray + "-0100-0420");
        cat.recordPending(9, kArray, {});
        // catalog pending names each row's kind in words, in the table
        // and in JSON; a flag it does not know is shown by its value.
        const struct {
            const char* target;
            int flags;
            std::string kind;
        } kinds[] = {
            {"410", 5, "prepared"},
            {"411", 5 | 0x20000, "made"},
            {"411", 0x10000, "activation record"},
            {"412", 0x40000 | 28, "left by this host"},
            {"413", 0x40000 | 0x20000 | 28, "made,left by this host"},
            {"414", 0x200000 | 5, "flags 0x200000"},
            {"415", 5 | 0x80000, "end sent"},
            {"416", 5 | 0x100000, "ended"},
        };
        std::vector<OMSO::CatalogReservation> rows;
        for (const auto& k : kinds) rows.push_back(row(k.target, k.flags));
        cat.recordPending(8, kArray, rows);
        const Result table = snaphost({"catalog", "pending", "--catalog", db});
        ASSERT_EQ(0, table.rc) << table.err;
        EXPECT_NE(std::string::npos, table.out.find("SNAP-ID  KIND\n")) << table.out;
        const Result js = snaphost({"catalog", "pending", "--json", "--catalog", db});
        ASSERT_EQ(0, js.rc) << js.err;
        for (const auto& k : kinds) {
            const std::string target = OMSO::normaliseDeviceName(k.target);
            bool found = false;
            std::istringstream lines(table.out);
            for (std::string line; std::getline(lines, line);)
                found = found || (line.find(" " + target + " ") != std::string::npos && line.find(" 8 ") !=
                                  std::string::npos && line.size() >= k.kind.size() &&
                                  line.compare(line.size() - k.kind.size(), std::string::npos, k.kind) == 0 &&
                                  line[line.size() - k.kind.size() - 1] == ' ');
            EXPECT_TRUE(found) << k.kind << "\n" << table.out;
            EXPECT_NE(std::string::npos, js.out.find("\"kind\": \"" + k.kind + "\"")) << js.out;
        }
    }
    EXPECT_EQ(1u, OMSO::SnapCatalog(db).snapshots().size()) << "removed by another engine";
    r = snaphost({"catalog", "remove", kArray + "-0001-0002", "--catalog", db});
    EXPECT_EQ(0, r.rc) << r.err;
    EXPECT_TRUE(OMSO::SnapCatalog(db).snapshots().empty());
}

}  // namespace
