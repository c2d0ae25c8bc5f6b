// The simulated provider's transport: authentication, DSP0200 headers, fault
// knobs, counters, the admin interface, HTTPS and the smis-sim process.
#include "TempDir.h"
#include "ToolRun.h"
#include <smissim/Admin.h>
#include <smissim/Provider.h>
#include <smissim/Server.h>
#include <smissim/TestCerts.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace transport_test {

namespace fs = std::filesystem;
using smissim::ServerOptions;
using smissim::SimServer;

namespace {

// Checks what surrounds a CIM call rather than its content: who is let in, what injected faults do
// to a request, and what is counted and logged. One group of tests runs a server inside the test
// process and compares what the client saw with the server's own counters and log. The other
// starts the program as a child, checks exit statuses and messages, and steers it through its
// control command. Each test has a server of its own, so counts and log sequence numbers start
// afresh.
const char* kUser = "tester";
// The colon matters: Basic credentials are split at the first colon only, so tester:s3cret:with
// colon must give the user tester and the whole rest as password.
const char* kPassword = "s3cret:with colon";

// These headers repeat the method and the namespace of kBody, with root/emc percent-encoded as
// root%2Femc. Change them together, since the server compares headers and body.
httplib::Headers cimHeaders() {
    return {{"CIMOperation", "MethodCall"},
            {"CIMMethod", "EnumerateInstanceNames"},
            {"CIMObject", "root%2Femc"}};
}

const char* kBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>"
    "<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\"><MESSAGE ID=\"1001\" PROTOCOLVERSION=\"1.0\">"
    "<SIMPLEREQ><IMETHODCALL NAME=\"EnumerateInstanceNames\"><LOCALNAMESPACEPATH>"
    "<NAMESPACE NAME=\"root\"/><NAMESPACE NAME=\"emc\"/></LOCALNAMESPACEPATH>"
    "<IPARAMVALUE NAME=\"ClassName\"><CLASSNAME NAME=\"CIM_StorageVolume\"/></IPARAMVALUE>"
    "</IMETHODCALL></SIMPLEREQ></MESSAGE></CIM>";

using omtest::TempDir;

class TransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ServerOptions o;
        o.user = kUser;
        o.password = kPassword;
        o.admin = true;
        // No provider is passed, yet server->provider() can be used: the admin test loads fixtures
        // and sets options on it.
        server = std::make_unique<SimServer>(o, nullptr);
        server->start();
    }
    // The result is false when no HTTP answer came, which is how the tests tell a dropped or
    // refused connection from an error status.
    httplib::Result post(httplib::Client& cli, const httplib::Headers& h = cimHeaders()) {
        return cli.Post("/cimom", h, kBody, "application/xml; charset=\"utf-8\"");
    }
    // Each client has its own connection. Passing false leaves out the credentials, so that a test
    // can send an Authorization header of its own making.
    std::unique_ptr<httplib::Client> client(bool auth = true) {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", server->port());
        if (auth) c->set_basic_auth(kUser, kPassword);
        c->set_read_timeout(5, 0);
        return c;
    }
    std::unique_ptr<SimServer> server;
};

TEST_F(TransportTest, EveryRequestNeedsTheRightBasicCredentials) {
    struct Case {
        const char* name;
        std::string header;  // "" = no Authorization header
        bool ok;
    };
    // Cuts at the first colon so that the password keeps its own. The library returns a header
    // name and value, and only the value is wanted.
    auto basic = [](const std::string& up) {
        auto colon = up.find(':');
        return httplib::make_basic_authentication_header(up.substr(0, colon), up.substr(colon + 1)).second;
    };
    // The prefix row sends only the part of the password before its colon and must fail. In the
    // last row substr(6) removes the six characters of "Basic " so that the scheme can be sent in
    // lower case, which must be accepted.
    const Case cases[] = {
        {"none", "", false},
        {"wrong password", basic(std::string(kUser) + ":nope"), false},
        {"wrong user", basic(std::string("other:") + kPassword), false},
        {"password prefix", basic(std::string(kUser) + ":s3cret"), false},
        {"not base64", "Basic ###", false},
        {"other scheme", "Bearer abc", false},
        {"right", basic(std::string(kUser) + ":" + kPassword), true},
        {"scheme case", "basic " + basic(std::string(kUser) + ":" + kPassword).substr(6), true},
    };
    for (const auto& c : cases) {
        auto cli = client(false);
        auto h = cimHeaders();
        // An empty text means that the header is left out, not that it is sent with an empty
        // value.
        if (!c.header.empty()) h.emplace("Authorization", c.header);
        auto res = post(*cli, h);
        ASSERT_TRUE(res) << c.name;
        if (c.ok) {
            // Only the way past authentication is of interest here, so any status other than 401
            // will do.
            EXPECT_NE(401, res->status) << c.name;
        } else {
            EXPECT_EQ(401, res->status) << c.name;
            // A 401 has to name the scheme and realm, or a client would not know how to
            // authenticate.
            EXPECT_EQ("Basic realm=\"smis-sim\"", res->get_header_value("WWW-Authenticate")) << c.name;
        }
    }
}

TEST_F(TransportTest, WrongOperationHeaderIsRejected) {
    auto cli = client();
    auto h = cimHeaders();
    // The headers are a multimap, so emplace alone would send CIMOperation twice; the old entry
    // has to go first.
    h.erase("CIMOperation");
    h.emplace("CIMOperation", "MethodResponse");
    auto res = post(*cli, h);
    ASSERT_TRUE(res);
    EXPECT_EQ(400, res->status);
    EXPECT_EQ("unsupported-operation", res->get_header_value("CIMError"));
}

TEST_F(TransportTest, HttpErrorsForTheNextRequestsThenRecovery) {
    // Two failures are armed and three requests sent, so the third must get through without
    // anything being reset.
    server->faults().failHttp(503, 2);
    auto cli = client();
    std::vector<int> statuses;
    for (int i = 0; i < 3; ++i) {
        auto res = post(*cli);
        ASSERT_TRUE(res);
        statuses.push_back(res->status);
    }
    EXPECT_EQ(503, statuses[0]);
    EXPECT_EQ(503, statuses[1]);
    EXPECT_NE(503, statuses[2]);
    auto log = server->log().entries();
    ASSERT_EQ(3u, log.size());
    // A request answered by a fault is logged too, with the status really sent and the operation
    // it asked for.
    EXPECT_EQ(503, log[0].httpStatus);
    EXPECT_EQ("EnumerateInstanceNames", log[0].operation);
}

// Both requests use the same client and credentials, so only the fault's count of one can explain
// the different answers.
TEST_F(TransportTest, ForcedUnauthorizedDespiteGoodCredentials) {
    server->faults().unauthorized(1);
    auto cli = client();
    auto r1 = post(*cli);
    auto r2 = post(*cli);
    ASSERT_TRUE(r1);
    ASSERT_TRUE(r2);
    EXPECT_EQ(401, r1->status);
    EXPECT_NE(401, r2->status);
}

TEST_F(TransportTest, DroppedConnectionGivesNoAnswer) {
    server->faults().drop(1);
    auto cli = client();
    auto r1 = post(*cli);
    EXPECT_FALSE(r1);
    auto r2 = post(*cli);
    ASSERT_TRUE(r2);
    EXPECT_NE(0, r2->status);
    // The dropped request had reached the server, so it counts along with the answered one.
    EXPECT_EQ(2u, server->counters().requests);
}

TEST_F(TransportTest, DelayOutlastsTheClientTimeout) {
    server->faults().delay(std::chrono::minutes(1), 1);
    auto cli = client();
    // Zero seconds plus 200,000 microseconds: the client gives up after 0.2 s, while the server
    // would wait a minute.
    cli->set_read_timeout(0, 200 * 1000);
    auto r1 = post(*cli);
    EXPECT_FALSE(r1);
    // Stopping releases the delayed handler at once.
    auto t0 = std::chrono::steady_clock::now();
    // The first handler is still waiting out its minute at this point. stop() must wake it instead
    // of joining it at the end of the delay; five seconds leave room for a slow machine.
    server->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

TEST_F(TransportTest, RefusedConnectionsThenListeningAgainOnTheSamePort) {
    // The system chose this port, so it is noted here to prove that listening again takes the same
    // number and not a new one.
    int port = server->port();
    server->setRefuseConnections(true);
    EXPECT_TRUE(server->faults().state().refuseConnections);
    auto cli = client();
    auto r1 = post(*cli);
    ASSERT_FALSE(r1);
    // The failure must come from connecting. A dropped request differs in that its connection is
    // accepted first and then closed unanswered.
    EXPECT_EQ(httplib::Error::Connection, r1.error());
    server->setRefuseConnections(false);
    EXPECT_EQ(port, server->port());
    auto r2 = post(*cli);
    ASSERT_TRUE(r2);
}

// Two posts share the first client's connection and a third comes from another client, which makes
// two connections and three requests. Sequence numbers start at 1 and run on across connections.
TEST_F(TransportTest, KeepAliveRequestsShareOneConnection) {
    auto cli = client();
    cli->set_keep_alive(true);
    ASSERT_TRUE(post(*cli));
    ASSERT_TRUE(post(*cli));
    auto other = client();
    ASSERT_TRUE(post(*other));
    auto c = server->counters();
    EXPECT_EQ(2u, c.connections);
    EXPECT_EQ(3u, c.requests);
    auto log = server->log().entries();
    ASSERT_EQ(3u, log.size());
    EXPECT_EQ(log[0].connection, log[1].connection);
    EXPECT_NE(log[0].connection, log[2].connection);
    EXPECT_EQ(1u, log[0].sequence);
    EXPECT_EQ(3u, log[2].sequence);
}

TEST_F(TransportTest, AdminInterfaceSetsFaultsAndReports) {
    httplib::Client admin("127.0.0.1", server->adminPort());
    // Sent before credentials are set, to show that the admin port asks for them as well.
    auto unauth = admin.Get("/admin/counters");
    ASSERT_TRUE(unauth);
    EXPECT_EQ(401, unauth->status);
    admin.set_basic_auth(kUser, kPassword);

    struct Bad {
        const char* body;
    };
    // In order: broken JSON, an array instead of an object, an unknown key, a status that is text,
    // a status that is no error, a negative count, and a number where a boolean belongs.
    for (const char* body : {"{", "[]", "{\"nope\":1}", "{\"httpError\":{\"status\":\"x\"}}",
                             "{\"httpError\":{\"status\":200}}", "{\"drop\":{\"count\":-5}}",
                             "{\"refuseConnections\":1}"}) {
        auto r = admin.Post("/admin/faults", body, "application/json");
        ASSERT_TRUE(r) << body;
        EXPECT_EQ(400, r->status) << body;
    }
    // A refused body must leave nothing behind, not even a fault that was partly read before the
    // error was found.
    EXPECT_EQ(0, server->faults().state().httpErrorRemaining);

    // Two faults in one body: the HTTP error meets the next request, while the CIM error is tied
    // to GetInstance.
    auto r = admin.Post("/admin/faults", R"({"httpError":{"status":500,"count":1},
        "cimError":{"code":6,"operation":"GetInstance","count":2}})", "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(200, r->status);
    auto cli = client();
    auto c1 = post(*cli);
    ASSERT_TRUE(c1);
    EXPECT_EQ(500, c1->status);
    // The request was an EnumerateInstanceNames, so the fault for GetInstance is still waiting.
    EXPECT_EQ(1u, server->faults().state().cimErrors.size());

    auto log = admin.Get("/admin/log");
    ASSERT_TRUE(log);
    auto j = nlohmann::json::parse(log->body);
    // A single entry, although several admin requests came before: those are not recorded in this
    // log, nor counted below.
    ASSERT_EQ(1u, j["requests"].size());
    EXPECT_EQ(500, j["requests"][0]["httpStatus"]);
    auto counters = nlohmann::json::parse(admin.Get("/admin/counters")->body);
    EXPECT_EQ(1, counters["requests"]);

    // Refusing concerns the CIM port only. The admin port has to stay open, or the DELETE below
    // could not undo it.
    auto refuse = admin.Post("/admin/faults", R"({"refuseConnections":true})", "application/json");
    ASSERT_TRUE(refuse);
    EXPECT_FALSE(post(*cli));
    // Clearing removes the unused GetInstance fault and also makes the CIM port listen again, as
    // the next post shows.
    auto clear = admin.Delete("/admin/faults");
    ASSERT_TRUE(clear);
    EXPECT_TRUE(server->faults().state().cimErrors.empty());
    EXPECT_TRUE(post(*cli));
    EXPECT_EQ(404, admin.Get("/admin/nothing")->status);

    // Fixtures and provider options at run time.
    auto bad = admin.Post("/admin/fixtures", R"({"classes":[{"name":"X","superclass":"Missing"}]})", "application/json");
    ASSERT_TRUE(bad);
    EXPECT_EQ(400, bad->status);
    EXPECT_NE(std::string::npos, bad->body.find("unknown superclass")) << bad->body;
    // The namespace and class are those kBody asks for, so the same post now lists the one
    // instance with the key D1.
    auto good = admin.Post("/admin/fixtures", R"({"namespace":"root/emc",
        "classes":[{"name":"CIM_StorageVolume","keys":["DeviceID"],"properties":{"DeviceID":"string"}}],
        "instances":[{"class":"CIM_StorageVolume","properties":{"DeviceID":"D1"}}]})", "application/json");
    ASSERT_TRUE(good);
    EXPECT_EQ(200, good->status) << good->body;
    auto names = post(*cli);
    ASSERT_TRUE(names);
    EXPECT_EQ(200, names->status);
    EXPECT_NE(std::string::npos, names->body.find("<KEYVALUE VALUETYPE=\"string\" TYPE=\"string\">D1</KEYVALUE>"))
        << names->body;
    auto opts = admin.Post("/admin/options", R"({"assocMissingObjectError":6})", "application/json");
    ASSERT_TRUE(opts);
    EXPECT_EQ(200, opts->status);
    EXPECT_EQ(6u, server->provider().options().assocMissingObjectError);
    // Posting one option must leave the others alone, so this one still has its 5.
    EXPECT_EQ(5u, server->provider().options().assocUnknownClassError);
    // An unknown option is an error rather than ignored, so that a misspelt name does not pass
    // unnoticed.
    EXPECT_EQ(400, admin.Post("/admin/options", R"({"other":1})", "application/json")->status);
}

TEST(TransportTls, HttpsWithTheTestCertificateAuthority) {
    // Skips instead of failing on a machine without the openssl program.
    if (std::system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "openssl is absent";
    TempDir dir;
    auto certs = smissim::makeTestCertificates(dir.path());
    ServerOptions o;
    o.user = kUser;
    o.password = kPassword;
    o.tlsCert = certs.serverCert;
    o.tlsKey = certs.serverKey;
    SimServer server(o, nullptr);
    server.start();
    EXPECT_EQ("https://127.0.0.1:" + std::to_string(server.port()), server.url());
    // Verification also compares the host, so the certificate must be valid for the address as
    // well as for the name.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        httplib::SSLClient cli(host, server.port());
        cli.set_ca_cert_path(certs.caCert.c_str());
        cli.enable_server_certificate_verification(true);
        cli.set_basic_auth(kUser, kPassword);
        auto res = cli.Post("/cimom", cimHeaders(), kBody, "application/xml");
        ASSERT_TRUE(res) << host << " " << httplib::to_string(res.error());
        EXPECT_NE(401, res->status);
    }
    // A client that does not trust the test CA fails the handshake.
    httplib::SSLClient untrusting("127.0.0.1", server.port());
    // This is the server's own certificate, not the CA that signed it, so the chain does not end
    // in a trusted root.
    untrusting.set_ca_cert_path(certs.serverCert.c_str());
    untrusting.enable_server_certificate_verification(true);
    EXPECT_FALSE(untrusting.Post("/cimom", cimHeaders(), kBody, "application/xml"));
}

TEST(TransportTls, MissingCredentialsOrCertificateRefuseToStart) {
    ServerOptions noUser;
    // Construction and start() stand in one expression, so the test holds whichever of them
    // throws.
    EXPECT_THROW(SimServer(noUser, nullptr).start(), std::runtime_error);
    // Credentials are given this time, which leaves the unreadable certificate files as the reason
    // to fail.
    ServerOptions badCert;
    badCert.user = kUser;
    badCert.password = kPassword;
    badCert.tlsCert = "/nonexistent/cert.pem";
    badCert.tlsKey = "/nonexistent/key.pem";
    EXPECT_THROW(SimServer(badCert, nullptr).start(), std::runtime_error);
}

// smis-sim as a separate process, driven through `smis-sim ctl`.
class SimProcess : public ::testing::Test {
protected:
    static std::string bin() { return SMIS_SIM_BIN; }
    // Sends the child's standard output to the file out and discards its standard error. A test
    // that needs the error text uses simtest::runTool instead, which captures both.
    pid_t spawn(const std::vector<std::string>& args, const std::string& out = "/dev/null") {
        pid_t pid = fork();
        if (pid == 0) {
            FILE* f = std::freopen(out.c_str(), "w", stdout);
            (void)f;
            FILE* e = std::freopen("/dev/null", "w", stderr);
            (void)e;
            std::vector<char*> argv;
            std::vector<std::string> copy = args;
            // execv wants writable, null-terminated strings, so the pointers are taken from a
            // copy. The copy must not grow afterwards, or they would dangle.
            for (auto& a : copy) argv.push_back(&a[0]);
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only when execv fails. _exit leaves the parent's exit handlers and buffered
            // output alone, and 127 differs from the program's own 0, 1 and 2.
            _exit(127);
        }
        return pid;
    }
    // Gives -1 for a process ended by a signal, so a crash never matches an expected exit status.
    int waitExit(pid_t pid) {
        int st = 0;
        waitpid(pid, &st, 0);
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    TempDir dir;
};

TEST_F(SimProcess, RequiresCredentials) {
    ASSERT_FALSE(bin().empty());
    EXPECT_EQ(2, waitExit(spawn({bin(), "--port", "0"})));
    // A user without a password is a usage error as much as no credentials at all.
    EXPECT_EQ(2, waitExit(spawn({bin(), "--user", "u", "--port", "0"})));
}

TEST_F(SimProcess, HelpForTheProgramAndEachCommandAndUsageErrors) {
    ASSERT_FALSE(bin().empty());
    fs::path out = dir.file("help.out");
    // Each ends with its own exit statuses: the server's, or the control
    // client's for ctl and its commands.
    const std::string serverStatus = "Exit status: 0 stopped by SIGTERM/SIGINT or done, 1 failed, 2 usage.\n";
    const std::string ctlStatus = "Exit status: 0 the simulator answered (what it answered is printed), 1 it could "
                                  "not be reached or refused the request (why, on standard error), 2 usage.\n";
    struct Case {
        std::vector<std::string> args;
        const char* usage;
        // A reference to one of the two strings above, which therefore have to outlive the table.
        const std::string& status;
    } help[] = {
        {{"--help"}, "Usage: smis-sim [OPTIONS]", serverStatus},
        {{"ctl", "--help"}, "Usage: smis-sim ctl [OPTIONS] SUBCOMMAND", ctlStatus},
        {{"ctl", "cim-error", "--help"}, "Usage: smis-sim ctl cim-error", ctlStatus},
        {{"ctl", "load", "--help"}, "Usage: smis-sim ctl load", ctlStatus},
    };
    for (const auto& c : help) {
        std::vector<std::string> args{bin()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(0, waitExit(spawn(args, out.string()))) << c.usage;
        std::ifstream f(out);
        std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        EXPECT_NE(std::string::npos, text.find(c.usage)) << text;
        // Has to come before the next check: with a shorter text the subtraction there would wrap
        // around and substr would throw.
        ASSERT_GE(text.size(), c.status.size()) << text;
        // Compares the very end of the text, so nothing may be printed after the exit statuses.
        EXPECT_EQ(c.status, text.substr(text.size() - c.status.size())) << text;
    }
    // Usage errors (2) point to the help that tells the right usage; a
    // server that cannot start (1) says why, naming the program once.
    const std::string missing = dir.file("missing.pw");
    const std::string ctlHelp = "(smis-sim ctl --help lists its options and commands)\n";
    auto ctlUsage = [](const char* verb) {
        return std::string(" (smis-sim ctl ") + verb + " --help shows its arguments)\n";
    };
    // Each row is one run of the program. The messages include the hint at the end, which must
    // name the help of the command that was misused, such as ctl load rather than ctl.
    const struct {
        std::vector<std::string> args;
        int rc;
        std::string said;  // standard output and error, in full ("" for any)
    } errors[] = {
        {{"--port", "70000", "--user", "u", "--password", "p"}, 2, ""},
        {{"--user", "u", "--password", "p", "--password-file", "f"}, 2, ""},
        {{"--user", "u", "--password", "p", "--tls-cert", "c"}, 2, ""},
        {{"--bogus"}, 2, "smis-sim: unknown option '--bogus' (smis-sim --help lists its options)\n"},
        {{"--usr", "admin"}, 2, "smis-sim: unknown option '--usr' (smis-sim --help lists its options)\n"},
        {{"ctl", "--admin-port", "1", "--user", "u", "--password", "p", "load", "--bogus", "x"}, 2,
         "smis-sim: unknown option '--bogus' (smis-sim ctl load --help lists its options)\n"},
        {{"ctl", "--user", "u", "--password", "p", "log"}, 2, "smis-sim: ctl needs --admin-port " + ctlHelp},
        {{"ctl", "--admin-port", "1", "log"}, 2, "smis-sim: ctl needs --user and a password " + ctlHelp},
        {{"ctl", "--admin-port", "1", "--user", "u", "--password", "p", "frobnicate"}, 2,
         "smis-sim: unknown ctl command frobnicate " + ctlHelp},
        {{"ctl", "--admin-port", "1", "--user", "u", "--password", "p", "http-error", "503"}, 2,
         "smis-sim: http-error takes STATUS COUNT" + ctlUsage("http-error")},
        {{"ctl", "--admin-port", "1", "--user", "u", "--password", "p", "http-error", "abc", "1"}, 2,
         "smis-sim: bad number: abc" + ctlUsage("http-error")},
        {{"ctl", "--admin-port", "1", "--user", "u", "--password", "p", "refuse", "maybe"}, 2,
         "smis-sim: refuse on|off" + ctlUsage("refuse")},
        {{"ctl", "--admin-port", "1", "--user", "u", "--password", "p", "result", "M", "bogus=1"}, 2,
         "smis-sim: unknown result field bogus" + ctlUsage("result")},
        {{"ctl", "--admin-port", "1", "--user", "u", "--password", "p", "load", missing}, 2,
         "smis-sim: cannot read " + missing + ": No such file or directory" + ctlUsage("load")},
        {{"--user", "u", "--password-file", missing}, 1,
         "smis-sim: cannot read the password file " + missing + ": No such file or directory\n"},
        {{"--user", "u", "--password-file", dir.path()}, 1,
         "smis-sim: the password file " + dir.path() + " is a directory\n"},
        // A number that is none, and the test certificates' folder, in a
        // user's words.
        {{"--port", "abc", "--user", "u", "--password", "p"}, 2,
         "smis-sim: --port: 'abc' is not a number: give a whole number from 0 to 65535 (smis-sim --help lists the options)\n"},
        {{"--admin-port", "70000", "--user", "u", "--password", "p"}, 2,
         "smis-sim: --admin-port: 70000 is out of range: give a whole number from 0 to 65535"},
        {{"--make-test-certs", dir.file("nosuchdir")}, 1,
         "smis-sim: cannot make the test certificates: the folder " + dir.file("nosuchdir") +
             " does not exist (make it first, e.g. mkdir -p " + dir.file("nosuchdir") + ")\n"},
        {{"--make-test-certs", missing + "/x"}, 1, "smis-sim: cannot make the test certificates: the folder "},
    };
    for (const auto& e : errors) {
        std::vector<std::string> args{bin()};
        args.insert(args.end(), e.args.begin(), e.args.end());
        const std::string errorOut = dir.file("error.out");
        EXPECT_EQ(e.rc, simtest::runTool(args, errorOut)) << args[1] << " " << args.back();
        const std::string text = simtest::readFile(errorOut);
        // A text that ends in a newline must be the whole output; any other is only its beginning.
        // The row for admin port 70000 has no newline, so what follows is left open, and an empty
        // text matches anything.
        if (!e.said.empty() && e.said.back() == '\n') EXPECT_EQ(e.said, text);
        else EXPECT_EQ(0u, text.rfind(e.said, 0)) << text;
    }
    // A port already taken: the system's reason.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in addr is still 0, so the system picks a free one; getsockname then writes the
    // number back into addr.
    ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    ASSERT_EQ(0, ::listen(listener, 1));
    ASSERT_EQ(0, ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len));
    const std::string taken = std::to_string(ntohs(addr.sin_port));
    const std::string takenOut = dir.file("taken.out");
    // The listener is kept open until after this run, so the port is certain to be taken.
    EXPECT_EQ(1, simtest::runTool({bin(), "--user", "u", "--password", "p", "--port", taken}, takenOut));
    EXPECT_EQ("smis-sim: cannot listen on 127.0.0.1:" + taken + ": Address already in use\n",
              simtest::readFile(takenOut));
    ::close(listener);
}

// The port file replaces only a regular file or nothing: anything else at
// its path is refused before the simulator listens, and a port file that
// cannot be written stops it; exit 1 with why, the path left as it was.
TEST_F(SimProcess, PortFileThatCannotBeWrittenStopsTheSimulator) {
    ASSERT_FALSE(bin().empty());
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0644));
    const std::string link = dir.file("link");
    // The link leads to an ordinary file, so a program that followed it would succeed and
    // overwrite the victim. The check at the end of the test shows that it did not.
    fs::create_symlink(dir.write("victim", "victim"), link);
    const struct {
        std::string path;
        std::string said;
        fs::file_type after;
        bool listened;  // said it listens: never, the port file is written before it says so
    } cases[] = {
        {fifo, fifo + " is a FIFO, not a regular file", fs::file_type::fifo, false},
        {dir.path(), dir.path() + " is a directory, not a regular file", fs::file_type::directory, false},
        {link, link + " is a symbolic link, not a regular file", fs::file_type::symlink, false},
        {dir.file("nosuchdir/pf"), "cannot write " + dir.file("nosuchdir/pf") + ": cannot make a file in " +
                                       dir.file("nosuchdir") + ": No such file or directory",
         fs::file_type::not_found, false},
    };
    for (const auto& c : cases) {
        const std::string out = dir.file("portfile.out");
        // runTool waits for the program to end, so a simulator that went on serving in spite of
        // the bad path would block the test here.
        EXPECT_EQ(1, simtest::runTool({bin(), "--user", "u", "--password", "p", "--port", "0", "--port-file", c.path},
                                      out))
            << c.path;
        const std::string text = simtest::readFile(out);
        EXPECT_NE(std::string::npos, text.find("smis-sim: --port-file: " + c.said)) << text;
        EXPECT_EQ(c.listened, text.find("listening on") != std::string::npos) << text;
        // symlink_status looks at the link itself, not at its target. For the last row not_found
        // shows that neither the folder nor the file was created.
        EXPECT_EQ(c.after, fs::symlink_status(c.path).type()) << c.path;
    }
    EXPECT_EQ("victim", simtest::readFile(dir.file("victim")));
}

TEST_F(SimProcess, ServesAndObeysTheControlCommandLine) {
    ASSERT_FALSE(bin().empty());
    fs::path pwFile = dir.file("pw");
    std::ofstream(pwFile) << kPassword << "\n";
    fs::path portFile = dir.file("ports");
    // Port 0 and the port file go together: the system chooses, and the file is the way for the
    // test to learn the numbers.
    pid_t pid = spawn({bin(), "--user", kUser, "--password-file", pwFile.string(), "--admin-port",
                       "0", "--port-file", portFile.string()});
    ASSERT_GT(pid, 0);
    int port = 0, adminPort = 0;
    // Waits at most 500 times 10 ms, five seconds. After that the ports stay 0 and the assertions
    // below fail.
    for (int i = 0; i < 500 && !fs::exists(portFile); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream(portFile) >> port >> adminPort;
    ASSERT_GT(port, 0);
    ASSERT_GT(adminPort, 0);

    // Runs the control client and returns its exit status and standard output. spawn discards
    // standard error, so the text can be parsed as JSON directly.
    auto ctl = [&](std::vector<std::string> cmd) {
        std::vector<std::string> args = {bin(), "ctl", "--admin-port", std::to_string(adminPort),
                                         "--user", kUser, "--password-file", pwFile.string()};
        args.insert(args.end(), cmd.begin(), cmd.end());
        fs::path out = dir.file("ctl.out");
        int rc = waitExit(spawn(args, out.string()));
        std::ifstream f(out);
        std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        return std::make_pair(rc, text);
    };
    EXPECT_EQ(0, ctl({"http-error", "503", "1"}).first);
    httplib::Client cli("127.0.0.1", port);
    cli.set_basic_auth(kUser, kPassword);
    auto r1 = cli.Post("/cimom", cimHeaders(), kBody, "application/xml");
    ASSERT_TRUE(r1);
    EXPECT_EQ(503, r1->status);
    auto counters = ctl({"counters"});
    EXPECT_EQ(0, counters.first);
    // Control commands go to the admin port and do not count, so the one post is the whole total.
    EXPECT_EQ(1, nlohmann::json::parse(counters.second)["requests"]);
    auto log = ctl({"log"});
    EXPECT_EQ("EnumerateInstanceNames",
              nlohmann::json::parse(log.second)["requests"][0]["operation"]);
    // Here only the failure matters; the exact message for a bad number is checked with the other
    // usage errors.
    EXPECT_NE(0, ctl({"http-error", "abc", "1"}).first);
    auto opts = ctl({"options", "assocUnknownClassError=0"});
    EXPECT_EQ(0, opts.first) << opts.second;
    EXPECT_EQ(0, nlohmann::json::parse(opts.second)["assocUnknownClassError"]);

    // A refused request: exit 1, its HTTP status and why on standard error,
    // no empty line on standard output.
    const struct {
        const char* password;
        std::vector<std::string> cmd;
        std::string said;
    } refused[] = {
        {"wrong", {"show", "root/ibm"},
         std::string("smis-sim ctl: show: HTTP 401: the admin interface refused user '") + kUser + "' or its password\n"},
        {kPassword, {"show", "root/none"}, "HTTP 400: "},
    };
    for (const auto& c : refused) {
        std::vector<std::string> args = {bin(), "ctl", "--admin-port", std::to_string(adminPort), "--user", kUser,
                                         "--password", c.password};
        args.insert(args.end(), c.cmd.begin(), c.cmd.end());
        const std::string out = dir.file("refused.out");
        // Uses runTool and not the ctl helper above, because the reason is on standard error,
        // which the helper throws away.
        EXPECT_EQ(1, simtest::runTool(args, out)) << c.said;
        const std::string text = simtest::readFile(out);
        EXPECT_NE(std::string::npos, text.find(c.said)) << text;
        EXPECT_EQ(std::string::npos, text.find("\n\n")) << text;
        EXPECT_EQ(std::string::npos, text.find('{')) << "the refusal's JSON is not printed besides: " << text;
    }

    kill(pid, SIGTERM);
    // SIGTERM must lead to an orderly end with status 0. If the signal killed the process
    // outright, waitExit would give -1.
    EXPECT_EQ(0, waitExit(pid));
}

}  // namespace

namespace {

// Several clients at once: every request is counted and logged exactly once,
// and counted faults are used exactly as often as asked.
TEST_F(TransportTest, ParallelClientsAreCountedAndLoggedOnce) {
    // Ten faults for a hundred requests from four threads: if two threads could take the same
    // fault, the total of 503 answers would not be ten.
    server->faults().failHttp(503, 10);
    const int kThreads = 4, kEach = 25;
    std::atomic<int> unavailable{0}, other{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            // Each thread has a client of its own and keeps its connection alive, which gives the
            // four connections expected below.
            auto cli = client();
            cli->set_keep_alive(true);
            for (int i = 0; i < kEach; ++i) {
                auto r = post(*cli);
                // A request without any answer is added to neither total, so it shows up as a sum
                // below one hundred.
                if (r && r->status == 503) ++unavailable;
                else if (r) ++other;
            }
        });
    // All threads must be done before the totals, the counters and the log are read, since they
    // capture these locals by reference.
    for (auto& t : threads) t.join();
    EXPECT_EQ(10, unavailable.load());
    EXPECT_EQ(kThreads * kEach - 10, other.load());
    EXPECT_EQ(static_cast<std::uint64_t>(kThreads * kEach), server->counters().requests);
    EXPECT_EQ(static_cast<std::uint64_t>(kThreads), server->counters().connections);
    auto log = server->log().entries();
    ASSERT_EQ(static_cast<std::size_t>(kThreads * kEach), log.size());
    // The entry at index 0 must have number 1 and the last number 100, so a gap, a duplicate or an
    // entry out of order fails here.
    for (std::size_t i = 0; i < log.size(); ++i) EXPECT_EQ(i + 1, log[i].sequence);
}

}  // namespace

}  // namespace transport_test
