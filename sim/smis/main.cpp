// smis-sim: the simulated SMI-S provider as a process, and `smis-sim ctl`,
// the small command line of its admin interface.
#include <smissim/Admin.h>
#include <smissim/Fixtures.h>
#include <smissim/Provider.h>
#include <smissim/Server.h>
#include <smissim/TestCerts.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char* kUsage =
    "usage: smis-sim --user NAME (--password TEXT | --password-file FILE) [options]\n"
    "  --host ADDR            listen address (default 127.0.0.1)\n"
    "  --port N               CIM-XML port (default 0: an ephemeral port)\n"
    "  --tls-cert FILE --tls-key FILE   serve HTTPS with this PEM certificate and key\n"
    "  --fixtures DIR         load every *.json file of DIR, in name order\n"
    "  --admin-port N         also serve the admin interface on this port (0: ephemeral)\n"
    "  --port-file FILE       write \"<port> <admin port>\" to FILE once listening\n"
    "       smis-sim --make-test-certs DIR\n"
    "  write a test CA (ca.pem) and a server certificate (server.pem, server.key) for\n"
    "  localhost and 127.0.0.1 into DIR\n"
    "       smis-sim ctl --admin-port N --user NAME (--password TEXT | --password-file FILE) COMMAND\n"
    "  COMMAND: log | log-clear | counters | counters-reset | faults | faults-clear\n"
    "           http-error STATUS COUNT | unauthorized COUNT | delay MS [COUNT] | drop COUNT\n"
    "           refuse on|off | cim-error CODE [operation=OP] [class=C] [path=P] [count=N]\n"
    "                                          [description=TEXT]\n"
    "           load FIXTURE-FILE | options [NAME=CODE ...]\n";

[[noreturn]] void usage(const std::string& why) {
    if (!why.empty()) std::cerr << "smis-sim: " << why << "\n";
    std::cerr << kUsage;
    std::exit(2);
}

std::string readPasswordFile(const std::string& path) {
    std::ifstream f(path);
    if (!f) throw std::runtime_error("cannot read the password file " + path);
    std::string line;
    std::getline(f, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

int toPort(const std::string& s) {
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end != '\0' || v < 0 || v > 65535) usage("bad port: " + s);
    return static_cast<int>(v);
}

int toInt(const std::string& s) {
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end != '\0' || v < -1 || v > 100000000) usage("bad number: " + s);
    return static_cast<int>(v);
}

struct Common {
    std::string user, password;
    bool havePassword = false;
};

// Takes --user/--password/--password-file; returns false for other options.
bool commonOption(Common& c, const std::string& opt, const std::string& val) {
    if (opt == "--user") c.user = val;
    else if (opt == "--password") { c.password = val; c.havePassword = true; }
    else if (opt == "--password-file") { c.password = readPasswordFile(val); c.havePassword = true; }
    else return false;
    return true;
}

int runCtl(int argc, char** argv) {
    Common c;
    int adminPort = -1;
    std::string host = "127.0.0.1";
    int i = 2;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--", 0) != 0) break;
        if (i + 1 >= argc) usage("missing value for " + a);
        std::string v = argv[++i];
        if (commonOption(c, a, v)) continue;
        if (a == "--admin-port") adminPort = toPort(v);
        else if (a == "--host") host = v;
        else usage("unknown option " + a);
    }
    if (adminPort <= 0) usage("ctl needs --admin-port");
    if (c.user.empty() || !c.havePassword) usage("ctl needs --user and a password");
    if (i >= argc) usage("ctl needs a command");
    std::vector<std::string> cmd(argv + i, argv + argc);

    std::string method = "GET", path, rawBody;
    nlohmann::json body;
    const std::string& verb = cmd[0];
    auto need = [&](std::size_t n) {
        if (cmd.size() < n + 1) usage(verb + " needs " + std::to_string(n) + " argument(s)");
    };
    if (verb == "log") path = "/admin/log";
    else if (verb == "log-clear") { method = "DELETE"; path = "/admin/log"; }
    else if (verb == "counters") path = "/admin/counters";
    else if (verb == "counters-reset") { method = "DELETE"; path = "/admin/counters"; }
    else if (verb == "faults") path = "/admin/faults";
    else if (verb == "faults-clear") { method = "DELETE"; path = "/admin/faults"; }
    else if (verb == "load") {
        need(1);
        std::ifstream f(cmd[1], std::ios::binary);
        if (!f) usage("cannot read " + cmd[1]);
        rawBody.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        method = "POST";
        path = "/admin/fixtures";
    } else if (verb == "options") {
        path = "/admin/options";
        if (cmd.size() > 1) {
            method = "POST";
            body = nlohmann::json::object();
            for (std::size_t k = 1; k < cmd.size(); ++k) {
                auto eq = cmd[k].find('=');
                if (eq == std::string::npos) usage("expected name=value: " + cmd[k]);
                body[cmd[k].substr(0, eq)] = toInt(cmd[k].substr(eq + 1));
            }
        }
    } else {
        method = "POST";
        path = "/admin/faults";
        if (verb == "http-error") {
            need(2);
            body["httpError"] = {{"status", toInt(cmd[1])}, {"count", toInt(cmd[2])}};
        } else if (verb == "unauthorized") {
            need(1);
            body["unauthorized"] = {{"count", toInt(cmd[1])}};
        } else if (verb == "delay") {
            need(1);
            body["delay"] = {{"ms", toInt(cmd[1])}, {"count", cmd.size() > 2 ? toInt(cmd[2]) : 1}};
        } else if (verb == "drop") {
            need(1);
            body["drop"] = {{"count", toInt(cmd[1])}};
        } else if (verb == "refuse") {
            need(1);
            if (cmd[1] != "on" && cmd[1] != "off") usage("refuse on|off");
            body["refuseConnections"] = cmd[1] == "on";
        } else if (verb == "cim-error") {
            need(1);
            nlohmann::json r = {{"code", toInt(cmd[1])}};
            for (std::size_t k = 2; k < cmd.size(); ++k) {
                auto eq = cmd[k].find('=');
                if (eq == std::string::npos) usage("expected name=value: " + cmd[k]);
                std::string n = cmd[k].substr(0, eq), v = cmd[k].substr(eq + 1);
                if (n == "count") r["count"] = toInt(v);
                else if (n == "operation" || n == "class" || n == "path" || n == "description") r[n] = v;
                else usage("unknown cim-error field " + n);
            }
            body["cimError"] = r;
        } else {
            usage("unknown command " + verb);
        }
    }

    httplib::Client cli(host, adminPort);
    cli.set_basic_auth(c.user, c.password);
    httplib::Result res = method == "GET"      ? cli.Get(path)
                          : method == "DELETE" ? cli.Delete(path)
                                               : cli.Post(path, rawBody.empty() ? body.dump() : rawBody,
                                                          "application/json");
    if (!res) {
        std::cerr << "smis-sim ctl: cannot reach the admin interface on " << host << ":" << adminPort
                  << "\n";
        return 1;
    }
    std::cout << res->body << "\n";
    return res->status == 200 ? 0 : 1;
}

int runServer(int argc, char** argv) {
    smissim::ServerOptions o;
    Common c;
    std::string fixtures, portFile;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") usage("");
        if (i + 1 >= argc) usage("missing value for " + a);
        std::string v = argv[++i];
        if (commonOption(c, a, v)) continue;
        if (a == "--host") o.host = v;
        else if (a == "--port") o.port = toPort(v);
        else if (a == "--tls-cert") o.tlsCert = v;
        else if (a == "--tls-key") o.tlsKey = v;
        else if (a == "--fixtures") fixtures = v;
        else if (a == "--admin-port") { o.admin = true; o.adminPort = toPort(v); }
        else if (a == "--port-file") portFile = v;
        else if (a == "--make-test-certs") {
            auto certs = smissim::makeTestCertificates(v);
            std::cout << certs.caCert << "\n" << certs.serverCert << "\n" << certs.serverKey << "\n";
            return 0;
        } else usage("unknown option " + a);
    }
    if (c.user.empty() || !c.havePassword)
        usage("--user and --password or --password-file are required (there are no built-in credentials)");
    if (o.tlsCert.empty() != o.tlsKey.empty()) usage("--tls-cert and --tls-key go together");
    o.user = c.user;
    o.password = c.password;

    auto provider = std::make_shared<smissim::Provider>();
    if (!fixtures.empty()) smissim::loadFixtureDir(*provider, fixtures);

    // Block the stop signals before any thread starts, then wait for one.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    smissim::SimServer server(o, provider);
    server.start();
    std::cout << "smis-sim: listening on " << o.host << " port " << server.port()
              << (server.tls() ? " (https)" : " (http)") << std::endl;
    if (o.admin) std::cout << "smis-sim: admin on port " << server.adminPort() << std::endl;
    if (!portFile.empty()) {
        std::string tmp = portFile + ".tmp";
        {
            std::ofstream f(tmp);
            f << server.port() << " " << server.adminPort() << "\n";
        }
        std::rename(tmp.c_str(), portFile.c_str());
    }
    int sig = 0;
    sigwait(&stopSignals, &sig);
    server.stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc > 1 && std::string(argv[1]) == "ctl") return runCtl(argc, argv);
        return runServer(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "smis-sim: " << e.what() << "\n";
        return 1;
    }
}
