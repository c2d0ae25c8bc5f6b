// CIMClient against canned loopback CIM servers: the recorded pywbem
// exchanges over HTTP, keep-alive, authentication, time-outs, connection and
// TLS failures with the messages the connection retry policy relies on.
#include "cimxml_expect.h"
#include "ClosedPort.h"
#include "SharedTestData.h"

#include <cim/Pegasus.h>
#include <host/EvDebug.h>
#include <host/HostLog.h>

#include <httplib.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

using namespace cimtest;

namespace {

const char* kUser = "admin";
const char* kPassword = "#1Password";

struct Seen {
    std::string body;
    std::map<std::string, std::string> headers;
    int remotePort = 0;
};

// A cpp-httplib CIM server on 127.0.0.1 that answers /cimom with whatever the
// test sets and records what it received.
class Responder {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    explicit Responder(std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>())
        : _srv(std::move(server)) {
        _srv->set_keep_alive_max_count(1000);
        _srv->set_keep_alive_timeout(30);
        _srv->set_tcp_nodelay(true);
        _srv->Post("/cimom", [this](const httplib::Request& rq, httplib::Response& rs) {
            Handler h;
            {
                std::lock_guard<std::mutex> l(_m);
                Seen s;
                s.body = rq.body;
                for (const auto& kv : rq.headers) s.headers[lower(kv.first)] = kv.second;
                s.remotePort = rq.remote_port;
                _seen.push_back(s);
                h = _handler;
            }
            if (h) h(rq, rs);
        });
        _port = _srv->bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _srv->listen_after_bind(); });
        while (!_srv->is_running()) std::this_thread::yield();
    }
    ~Responder() {
        _srv->stop();
        _thread.join();
    }
    int port() const { return _port; }
    httplib::Server& server() { return *_srv; }
    void setHandler(Handler h) {
        std::lock_guard<std::mutex> l(_m);
        _handler = std::move(h);
    }
    void answer(int status, const std::string& body, const std::string& contentType = "application/xml; charset=utf-8") {
        setHandler([=](const httplib::Request&, httplib::Response& rs) {
            rs.status = status;
            rs.set_header("CIMOperation", "MethodResponse");
            rs.set_content(body, contentType.c_str());
        });
    }
    std::vector<Seen> seen() {
        std::lock_guard<std::mutex> l(_m);
        return _seen;
    }
    void clearSeen() {
        std::lock_guard<std::mutex> l(_m);
        _seen.clear();
    }

private:
    std::unique_ptr<httplib::Server> _srv;
    std::thread _thread;
    int _port = 0;
    std::mutex _m;
    Handler _handler;
    std::vector<Seen> _seen;
};

// Test certificates, made once with the openssl command in a fresh directory.
struct Certs {
    std::string dir, caPem, otherCaPem, serverPem, serverKey, wrongHostPem, wrongHostKey;
    bool ok = false;
};

Certs* g_certs = nullptr;

bool run(const std::string& cmd) { return system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

Certs makeCerts() {
    Certs c;
    std::string tmpl = (std::filesystem::temp_directory_path() / "cim-client-certs-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return c;
    c.dir = tmpl;
    const std::string d = c.dir + "/";
    auto ca = [&](const std::string& name, const std::string& cn) {
        return run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -keyout " + d + name +
                   ".key -out " + d + name + ".pem -subj '/CN=" + cn +
                   "' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
    };
    auto leaf = [&](const std::string& name, const std::string& san) {
        std::ofstream(d + name + ".ext") << "subjectAltName=" << san
                                         << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
        return run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + d + name +
                   ".key -out " + d + name + ".csr -subj '/CN=" + name + "'") &&
               run("openssl x509 -req -in " + d + name + ".csr -CA " + d + "ca.pem -CAkey " + d +
                   "ca.key -CAcreateserial -days 2 -out " + d + name + ".pem -extfile " + d + name + ".ext");
    };
    c.ok = ca("ca", "Test CIM CA") && ca("other", "Other CA") && leaf("server", "IP:127.0.0.1,DNS:localhost") &&
           leaf("wronghost", "DNS:smis.example.com");
    c.caPem = d + "ca.pem";
    c.otherCaPem = d + "other.pem";
    c.serverPem = d + "server.pem";
    c.serverKey = d + "server.key";
    c.wrongHostPem = d + "wronghost.pem";
    c.wrongHostKey = d + "wronghost.key";
    return c;
}

// Made on first use: only the TLS tests need them.
const Certs& certs() {
    if (!g_certs) g_certs = new Certs(makeCerts());
    return *g_certs;
}

class CimClientTest : public ::testing::Test {
protected:
    static void TearDownTestSuite() {
        if (g_certs && !certs().dir.empty()) run("rm -rf '" + certs().dir + "'");
        delete g_certs;
        g_certs = nullptr;
    }
};

std::string okBody(const char* method = "EnumerateInstanceNames") {
    CimXml::Response rs;
    rs.op = CimXml::Operation::EnumerateInstanceNames;
    rs.methodName = method;
    rs.names.append(CIMObjectPath("CIM_Foo.Name=\"x\""));
    return CimXml::encodeResponse(rs);
}

bool has(const Exception& e, const char* word) { return e.getMessage().find(word) != PEG_NOT_FOUND; }

// ---------------------------------------------------------------- recorded cases

// Our request with the flags the recording left out removed where they carry
// the DSP0200 default (the client always states every flag).
std::string withoutDefaultedFlags(const std::string& ours, const std::string& recorded) {
    static const std::map<std::string, std::string> defaults = {
        {"LocalOnly", "TRUE"}, {"DeepInheritance", "TRUE"}, {"IncludeQualifiers", "FALSE"},
        {"IncludeClassOrigin", "FALSE"}};
    pugi::xml_document o, r;
    o.load_string(ours.c_str());
    r.load_string(recorded.c_str());
    pugi::xml_node call = o.select_node("//IMETHODCALL").node();
    if (!call) return ours;
    bool modify = std::string(call.attribute("NAME").value()) == "ModifyInstance";
    std::vector<pugi::xml_node> drop;
    for (pugi::xml_node p : call.children("IPARAMVALUE")) {
        std::string name = p.attribute("NAME").value();
        std::string xpath = "//IPARAMVALUE[@NAME='" + name + "']";
        if (r.select_node(xpath.c_str())) continue;
        auto d = defaults.find(name);
        std::string dflt = (modify && name == "IncludeQualifiers") ? "TRUE" : (d == defaults.end() ? "" : d->second);
        if (!dflt.empty() && std::string(p.child("VALUE").child_value()) == dflt) drop.push_back(p);
    }
    for (pugi::xml_node p : drop) call.remove_child(p);
    std::ostringstream os;
    o.save(os, "", pugi::format_raw);
    return os.str();
}

// Calls the operation of a recorded case through the client API and returns
// what it gave back in the codec's response form.
CimXml::Response callThroughClient(CIMClient& client, const CimXml::Request& rq) {
    CimXml::Response rs;
    rs.op = rq.op;
    switch (rq.op) {
    case CimXml::Operation::GetInstance:
        rs.instances.append(client.getInstance(rq.nameSpace, rq.objectName, rq.localOnly.value_or(true),
                                               rq.includeQualifiers.value_or(false),
                                               rq.includeClassOrigin.value_or(false), rq.propertyList));
        break;
    case CimXml::Operation::EnumerateInstances:
        rs.instances = client.enumerateInstances(rq.nameSpace, rq.className, rq.deepInheritance.value_or(true),
                                                 rq.localOnly.value_or(true), rq.includeQualifiers.value_or(false),
                                                 rq.includeClassOrigin.value_or(false), rq.propertyList);
        break;
    case CimXml::Operation::EnumerateInstanceNames:
        rs.names = client.enumerateInstanceNames(rq.nameSpace, rq.className);
        break;
    case CimXml::Operation::AssociatorNames:
        rs.names = client.associatorNames(rq.nameSpace, rq.objectName, rq.assocClass, rq.resultClass, rq.role,
                                          rq.resultRole);
        break;
    case CimXml::Operation::Associators:
        rs.objects = client.associators(rq.nameSpace, rq.objectName, rq.assocClass, rq.resultClass, rq.role,
                                        rq.resultRole, rq.includeQualifiers.value_or(false),
                                        rq.includeClassOrigin.value_or(false), rq.propertyList);
        break;
    case CimXml::Operation::References:
        rs.objects = client.references(rq.nameSpace, rq.objectName, rq.resultClass, rq.role,
                                       rq.includeQualifiers.value_or(false), rq.includeClassOrigin.value_or(false),
                                       rq.propertyList);
        break;
    case CimXml::Operation::ReferenceNames:
        rs.names = client.referenceNames(rq.nameSpace, rq.objectName, rq.resultClass, rq.role);
        break;
    case CimXml::Operation::ModifyInstance:
        client.modifyInstance(rq.nameSpace, rq.modifiedInstance, rq.includeQualifiers.value_or(true), rq.propertyList);
        break;
    case CimXml::Operation::DeleteInstance:
        client.deleteInstance(rq.nameSpace, rq.objectName);
        break;
    case CimXml::Operation::InvokeMethod: {
        Array<CIMParamValue> out;
        rs.returnValue = client.invokeMethod(rq.nameSpace, rq.objectName, rq.methodName, rq.inParameters, out);
        rs.hasReturnValue = true;
        rs.outParameters = out;
        break;
    }
    default: ADD_FAILURE() << "operation not in the recordings";
    }
    return rs;
}

// Every case of every file in the case directory, through the real HTTP
// client: the recorded response goes out with its recorded status and
// headers (Content-Type and the CIM headers; application/xml when the
// recording has none), so header errors are judged as well.
TEST_F(CimClientTest, SendsTheRecordedRequestsAndReturnsTheRecordedResults) {
    OM_REQUIRE_SHARED_TEST_DATA(casesDir());
    Responder responder;
    CIMClient client;
    client.connect("127.0.0.1", responder.port(), kUser, kPassword);
    int checked = 0;
    std::vector<std::string> skipped;
    std::vector<Case> cases = loadCases();
    ASSERT_FALSE(cases.empty()) << "no recorded cases in " << casesDir();
    for (const Case& c : cases) {
        std::string why = unsupportedReason(c);
        if (!why.empty()) {
            skipped.push_back(c.file + ":" + c.name() + " (" + why + ")");
            continue;
        }
        SCOPED_TRACE(c.file + ":" + c.name());
        const json& resp = c.j["http_response"];
        int status = resp.value("status", 200);
        std::string data = resp["data"].get<std::string>();
        json headers = resp.contains("headers") && resp["headers"].is_object() ? resp["headers"] : json::object();
        std::string contentType = recordedContentType(c);
        responder.setHandler([status, data, headers, contentType](const httplib::Request&, httplib::Response& rs) {
            rs.status = status;
            for (auto it = headers.begin(); it != headers.end(); ++it) {
                if (lower(it.key()) != "content-type") rs.set_header(it.key().c_str(), it.value().is_string() ? it.value().get<std::string>() : it.value().dump());
            }
            rs.set_content(data, contentType.c_str());
        });
        responder.clearSeen();
        CimXml::Request rq = requestFromCase(c);
        const json& pr = c.j["pywbem_response"];
        std::string failure = expectedFailure(pr);
        try {
            CimXml::Response rs = callThroughClient(client, rq);
            EXPECT_TRUE(failure.empty() && !pr.contains("cim_status")) << pr.dump();
            expectResult(c, rs);
        } catch (const CIMException& e) {
            ASSERT_TRUE(pr.contains("cim_status")) << e.getMessage();
            EXPECT_EQ(static_cast<Uint32>(e.getCode()), pr["cim_status"].get<Uint32>());
        } catch (const CIMClientHTTPErrorException& e) {
            EXPECT_EQ(failure, "http") << e.getMessage();
        } catch (const CIMXmlParseException& e) {
            EXPECT_EQ(failure, "malformed") << e.getMessage();
        } catch (const CIMClientResponseException& e) {
            EXPECT_EQ(failure, "malformed") << e.getMessage();
        }
        std::vector<Seen> seen = responder.seen();
        ASSERT_EQ(seen.size(), 1u);
        const json& http = c.j["http_request"];
        std::string recorded = http["data"].get<std::string>();
        EXPECT_EQ(canonText(withoutDefaultedFlags(seen[0].body, recorded)), canonText(recorded));
        EXPECT_EQ(seen[0].headers["cimoperation"], "MethodCall");
        EXPECT_EQ(CimXml::percentDecode(seen[0].headers["cimmethod"]), http["headers"]["CIMMethod"].get<std::string>());
        EXPECT_EQ(CimXml::percentDecode(seen[0].headers["cimobject"]), http["headers"]["CIMObject"].get<std::string>());
        ++checked;
    }
    std::cout << "reference cases through the client: " << checked << " judged, " << skipped.size() << " skipped\n";
    for (const std::string& s : skipped) std::cout << "  skipped " << s << "\n";
    EXPECT_GT(checked, 0);
    client.disconnect();
}

// ---------------------------------------------------------------- connection behaviour

TEST_F(CimClientTest, TenOperationsShareOneConnectionAndEachCarriesBasicAuth) {
    Responder responder;
    responder.answer(200, okBody());
    CIMClient client;
    client.connect("127.0.0.1", responder.port(), kUser, kPassword);
    for (int i = 0; i < 10; ++i) {
        Array<CIMObjectPath> names = client.enumerateInstanceNames("root/emc", "CIM_Foo");
        ASSERT_EQ(names.size(), 1u);
    }
    std::vector<Seen> seen = responder.seen();
    ASSERT_EQ(seen.size(), 10u);
    std::set<int> connections;
    for (const Seen& s : seen) {
        connections.insert(s.remotePort);
        // admin:#1Password
        EXPECT_EQ(s.headers.at("authorization"), "Basic YWRtaW46IzFQYXNzd29yZA==");
        EXPECT_EQ(s.headers.at("cimoperation"), "MethodCall");
        EXPECT_EQ(s.headers.at("cimobject"), "root/emc");
    }
    EXPECT_EQ(connections.size(), 1u);
}

// A server that closes the connection after each answer: the client sets the
// connection up again for the next request.
TEST_F(CimClientTest, ConnectionClosedByTheServerIsMadeAgain) {
    Responder responder;
    responder.server().set_keep_alive_max_count(1);
    responder.answer(200, okBody());
    CIMClient client;
    client.connect("127.0.0.1", responder.port(), kUser, kPassword);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(client.enumerateInstanceNames("root/emc", "CIM_Foo").size(), 1u);
    std::set<int> connections;
    for (const Seen& s : responder.seen()) connections.insert(s.remotePort);
    EXPECT_EQ(responder.seen().size(), 3u);
    EXPECT_EQ(connections.size(), 3u);
}

TEST_F(CimClientTest, ConnectStateIsChecked) {
    Responder responder;
    responder.answer(200, okBody());
    CIMClient client;
    EXPECT_THROW(client.enumerateInstanceNames("root/emc", "CIM_Foo"), NotConnectedException);
    client.connect("127.0.0.1", responder.port(), kUser, kPassword);
    EXPECT_THROW(client.connect("127.0.0.1", responder.port(), kUser, kPassword), AlreadyConnectedException);
    client.disconnect();
    EXPECT_THROW(client.enumerateInstanceNames("root/emc", "CIM_Foo"), NotConnectedException);
    client.disconnect();  // harmless
    client.connect("127.0.0.1", responder.port(), kUser, kPassword);
    EXPECT_EQ(client.enumerateInstanceNames("root/emc", "CIM_Foo").size(), 1u);
}

TEST_F(CimClientTest, RefusedConnectionSaysConnectionFailed) {
    CIMClient client;
    const omtest::ClosedPort closed;
    ASSERT_TRUE(closed.held());
    try {
        client.connect("127.0.0.1", closed.port(), kUser, kPassword);
        FAIL();
    } catch (const CannotConnectException& e) {
        EXPECT_TRUE(has(e, "Connection failed")) << e.getMessage();
        EXPECT_FALSE(has(e, kPassword));
    }
    EXPECT_FALSE(client.isConnected());
    EXPECT_THROW(client.connect("bad/host", 5988, kUser, kPassword), CannotConnectException);
}

TEST_F(CimClientTest, HttpAndTransportFailuresCarryTheWordsTheRetryPolicyReads) {
    Responder responder;
    CIMClient client;
    client.connect("127.0.0.1", responder.port(), kUser, kPassword);
    struct Failure {
        const char* what;
        Responder::Handler handler;
        std::vector<const char*> present;
        std::vector<const char*> absent;
    } failures[] = {
        {"401", [](const httplib::Request&, httplib::Response& rs) { rs.status = 401; rs.set_content("no", "text/plain"); },
         {"HTTP", "401", "Unauthorized"}, {"timed out", kPassword}},
        {"500 with CIMError", [](const httplib::Request&, httplib::Response& rs) {
             rs.status = 500;
             rs.set_header("CIMError", "request-not-valid");
         },
         {"HTTP", "500", "request-not-valid"}, {"timed out"}},
        {"HTML page", [](const httplib::Request&, httplib::Response& rs) {
             rs.set_content("<html><body>Service temporarily unavailable</body></html>", "text/html");
         },
         {"not CIM-XML"}, {"HTTP", "timed out"}},
        {"truncated body", [](const httplib::Request&, httplib::Response& rs) {
             rs.set_content_provider(10000, "application/xml", [](size_t, size_t, httplib::DataSink& sink) {
                 std::string part = "<?xml version=\"1.0\"?><CIM CIMVERSION=\"2.0\">";
                 sink.write(part.data(), part.size());
                 return false;  // the connection drops mid-body
             });
         },
         {"lost"}, {"HTTP", "timed out"}},
        {"garbage xml", [](const httplib::Request&, httplib::Response& rs) {
             rs.set_header("CIMOperation", "MethodResponse");
             rs.set_content("<CIM><oops", "application/xml");
         },
         {"Invalid CIM-XML"}, {"HTTP", "timed out"}},
        {"no CIMOperation header", [](const httplib::Request&, httplib::Response& rs) { rs.set_content(okBody(), "application/xml"); },
         {"CIMOperation"}, {"HTTP", "timed out"}},
        {"wrong CIMOperation header", [](const httplib::Request&, httplib::Response& rs) {
             rs.set_header("CIMOperation", "MethodCall");
             rs.set_content(okBody(), "application/xml");
         },
         {"CIMOperation"}, {"HTTP", "timed out"}},
    };
    for (Failure& f : failures) {
        SCOPED_TRACE(f.what);
        responder.setHandler(f.handler);
        try {
            client.enumerateInstanceNames("root/emc", "CIM_Foo");
            ADD_FAILURE() << "no failure";
        } catch (const CIMException& e) {
            ADD_FAILURE() << "CIM error " << e.getMessage();
        } catch (const Exception& e) {
            for (const char* w : f.present) EXPECT_TRUE(has(e, w)) << w << " not in: " << e.getMessage();
            for (const char* w : f.absent) EXPECT_FALSE(has(e, w)) << w << " in: " << e.getMessage();
        }
    }
    // The client stays usable after every one of them.
    responder.answer(200, okBody());
    EXPECT_EQ(client.enumerateInstanceNames("root/emc", "CIM_Foo").size(), 1u);
}

// A large answer is checked piece by piece as it arrives, whatever the
// framing: characters of two, three and four bytes cut by the pieces read
// back whole, and a forbidden character or a byte that is not UTF-8 deep in
// the answer still makes it malformed.
TEST_F(CimClientTest, LargeAnswersAreCheckedAsTheyArriveInAnyFraming) {
    const std::string text = "K\xc3\xb6ln \xe2\x82\xac \xf0\x9f\x98\x80 ";
    CimXml::Response rs;
    rs.op = CimXml::Operation::EnumerateInstances;
    const Uint32 n = 6000;
    for (Uint32 i = 0; i < n; ++i) {
        CIMInstance inst("CIM_Foo");
        std::string v;
        for (Uint32 k = 0; k <= i % 97; ++k) v += text;  // pieces fall on every byte of a character
        inst.addProperty(CIMProperty("Text", CIMValue(String(i == n / 2 ? "MIDDLE" : i == n - 1 ? "LAST" : v))));
        inst.setPath(CIMObjectPath("CIM_Foo.Id=" + std::to_string(i)));
        rs.instances.append(inst);
    }
    const std::string good = CimXml::encodeResponse(rs);
    ASSERT_GT(good.size(), 4u << 20);
    auto replaced = [&](const std::string& marker, const std::string& by) {
        std::string b = good;
        b.replace(b.find(marker), marker.size(), by);
        return b;
    };
    struct Case {
        const char* what;
        std::string body;
        bool malformed;
    } cases[] = {
        {"valid", good, false},
        {"control character near the end", replaced("LAST", "LA\x01ST"), true},
        {"not UTF-8 in the middle", replaced("MIDDLE", "MID\xe2\x82" "DLE"), true},
        {"four-byte character cut short at the end", replaced("LAST", "LAST\xf0\x9f\x98"), true},
    };
    Responder responder;
    CIMClient client;
    client.connect("127.0.0.1", responder.port(), kUser, kPassword);
    for (bool chunked : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (chunked ? ", chunked" : ", with its length"));
            const std::string* body = &c.body;
            responder.setHandler([body, chunked](const httplib::Request&, httplib::Response& out) {
                out.set_header("CIMOperation", "MethodResponse");
                if (!chunked) {
                    out.set_content(*body, "application/xml");
                    return;
                }
                out.set_chunked_content_provider("application/xml", [body](size_t offset, httplib::DataSink& sink) {
                    size_t k = std::min<size_t>(7919, body->size() - offset);  // odd pieces
                    sink.write(body->data() + offset, k);
                    if (offset + k == body->size()) sink.done();
                    return true;
                });
            });
            try {
                Array<CIMInstance> got = client.enumerateInstances("root/emc", "CIM_Foo");
                ASSERT_FALSE(c.malformed);
                ASSERT_EQ(got.size(), n);
                for (Uint32 i = 0; i < n; i += 997) EXPECT_TRUE(got[i] == rs.instances[i]) << i;
            } catch (const CIMXmlParseException& e) {
                EXPECT_TRUE(c.malformed) << e.getMessage();
            }
        }
    }
}

TEST_F(CimClientTest, SlowAnswerTimesOutWithoutSayingHttp) {
    // The handler's state outlives the responder, whose end waits for the
    // server thread still finishing the held answer.
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    Responder responder;
    responder.setHandler([&](const httplib::Request&, httplib::Response& rs) {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return release; });  // held until the client has given up
        rs.set_content(okBody(), "application/xml");
    });
    CIMClient client;
    client.connect("127.0.0.1", responder.port(), kUser, kPassword);
    client.setTimeout(1000);
    auto start = std::chrono::steady_clock::now();
    try {
        client.enumerateInstanceNames("root/emc", "CIM_Foo");
        ADD_FAILURE() << "no time-out";
    } catch (const ConnectionTimeoutException& e) {
        EXPECT_TRUE(has(e, "timed out")) << e.getMessage();
        EXPECT_FALSE(has(e, "HTTP")) << e.getMessage();
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
    EXPECT_LT(elapsed, std::chrono::seconds(10));
    {
        std::lock_guard<std::mutex> l(m);
        release = true;
    }
    cv.notify_all();
}

TEST_F(CimClientTest, InvokeMethodReplacesTheOutputListAndKeepsTheReturnType) {
    Responder responder;
    CIMClient client;
    client.connect("127.0.0.1", responder.port(), kUser, kPassword);
    CIMObjectPath service("Symm_ControllerConfigurationService.CreationClassName=\"Symm_ControllerConfigurationService\","
                          "Name=\"EMCControllerConfigurationService\"");
    CIMObjectPath job("//h/root/emc:SE_ConcreteJob.InstanceID=\"JOB1\"");
    for (const CIMValue& ret : {CIMValue(Uint32(4096)), CIMValue(String("4096")), CIMValue(Uint16(0))}) {
        CimXml::Response rs;
        rs.op = CimXml::Operation::InvokeMethod;
        rs.methodName = "AddMembers";
        rs.hasReturnValue = true;
        rs.returnValue = ret;
        rs.outParameters.append(CIMParamValue("Job", CIMValue(job)));
        responder.answer(200, CimXml::encodeResponse(rs));
        Array<CIMParamValue> out;
        out.append(CIMParamValue("Job", CIMValue(CIMObjectPath("CIM_Stale.InstanceID=\"old\""))));
        out.append(CIMParamValue("Other", CIMValue(Uint32(1))));
        Array<CIMParamValue> in;
        in.append(CIMParamValue("Members", CIMValue(Array<CIMObjectPath>{CIMObjectPath("CIM_V.DeviceID=\"0ABC\"")})));
        CIMValue got = client.invokeMethod("root/emc", service, "AddMembers", in, out);
        EXPECT_EQ(got, ret);
        EXPECT_EQ(got.getType(), ret.getType());
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].getParameterName(), "Job");
        EXPECT_EQ(out[0].getValue().getType(), CIMTYPE_REFERENCE);
        CIMObjectPath p;
        out[0].getValue().get(p);
        EXPECT_EQ(p, job);
    }
    std::vector<Seen> seen = responder.seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(CimXml::percentDecode(seen[0].headers["cimobject"]), "root/emc:" + service.toString().str());
    EXPECT_EQ(seen[0].headers["cimmethod"], "AddMembers");
}

// A request whose answer is lost on a reused connection is not sent again.
TEST_F(CimClientTest, ARequestWhoseAnswerWasLostIsNotRepeated) {
    int ls = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(ls, 8), 0);
    socklen_t len = sizeof a;
    getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len);
    int port = ntohs(a.sin_port);
    std::mutex m;
    int requests = 0;
    std::string reply = okBody();
    // Answers the first request of each connection and drops the connection
    // at the second one without answering.
    std::thread server([&] {
        for (;;) {
            int c = accept(ls, nullptr, nullptr);
            if (c < 0) return;
            std::string buf;
            int onThis = 0;
            char tmp[4096];
            for (;;) {
                size_t hdrEnd = buf.find("\r\n\r\n");
                if (hdrEnd != std::string::npos) {
                    std::string head = lower(buf.substr(0, hdrEnd));
                    size_t cl = head.find("content-length:");
                    size_t n = cl == std::string::npos ? 0 : std::strtoul(head.c_str() + cl + 15, nullptr, 10);
                    if (buf.size() >= hdrEnd + 4 + n) {
                        buf.erase(0, hdrEnd + 4 + n);
                        {
                            std::lock_guard<std::mutex> l(m);
                            ++requests;
                        }
                        if (++onThis >= 2) break;
                        std::string rsp = "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nCIMOperation: MethodResponse\r\nContent-Length: " +
                                          std::to_string(reply.size()) + "\r\n\r\n" + reply;
                        if (send(c, rsp.data(), rsp.size(), MSG_NOSIGNAL) < 0) break;
                        continue;
                    }
                }
                ssize_t r = recv(c, tmp, sizeof tmp, 0);
                if (r <= 0) break;
                buf.append(tmp, static_cast<size_t>(r));
            }
            close(c);
        }
    });
    {
        CIMClient client;
        client.connect("127.0.0.1", port, kUser, kPassword);
        EXPECT_EQ(client.enumerateInstanceNames("root/emc", "CIM_Foo").size(), 1u);
        try {
            Array<CIMParamValue> out;
            client.invokeMethod("root/emc", CIMObjectPath("CIM_S.Name=\"s\""), "Create", Array<CIMParamValue>(), out);
            ADD_FAILURE() << "answer was not lost";
        } catch (const CIMClientResponseException& e) {
            EXPECT_TRUE(has(e, "not repeated")) << e.getMessage();
            EXPECT_FALSE(has(e, "HTTP"));
        }
        std::lock_guard<std::mutex> l(m);
        EXPECT_EQ(requests, 2);
    }
    shutdown(ls, SHUT_RDWR);
    close(ls);
    server.join();
}

// ---------------------------------------------------------------- TLS

int g_verified = 0;
std::string g_subject;
Boolean logVerified(SSLCertificateInfo& info) {
    ++g_verified;
    g_subject = info.getSubjectName().str();
    EvDebug(nullptr).DebugLvl("VerifySslCert", 2, "SSL certificate verified, plain encryption");
    return true;
}
Boolean refuseAll(SSLCertificateInfo&) {
    ++g_verified;
    return false;
}

std::unique_ptr<httplib::Server> tlsServer(const std::string& pem, const std::string& key) {
    return std::make_unique<httplib::SSLServer>(pem.c_str(), key.c_str());
}

TEST_F(CimClientTest, TrustedCertificateConnectsAndTheCallbackLogsTheVerification) {
    ASSERT_TRUE(certs().ok) << "openssl could not make the test certificates";
    Responder responder(tlsServer(certs().serverPem, certs().serverKey));
    responder.answer(200, okBody());
    OMSO::LogCapture cap;
    g_verified = 0;
    CIMClient client;
    client.connect("127.0.0.1", responder.port(), SSLContext(certs().caPem, &logVerified), kUser, kPassword);
    EXPECT_EQ(client.enumerateInstanceNames("root/emc", "CIM_Foo").size(), 1u);
    EXPECT_EQ(client.enumerateInstanceNames("root/emc", "CIM_Foo").size(), 1u);
    EXPECT_GE(g_verified, 1);
    EXPECT_NE(g_subject.find("CN=server"), std::string::npos) << g_subject;
    EXPECT_TRUE(cap.contains("VerifySslCert", "SSL certificate verified, plain encryption")) << cap.dump();
    for (const OMSO::LogRecord& r : cap.records())
        if (r.tag == "VerifySslCert") {
            EXPECT_EQ(r.level, 2);
        }

    // A trust-store directory works as well as a file.
    std::string hashed = certs().dir + "/hashed";
    ASSERT_TRUE(run("mkdir -p " + hashed + " && cp " + certs().caPem + " " + hashed + "/ && openssl rehash " + hashed));
    CIMClient viaDir;
    viaDir.connect("localhost", responder.port(), SSLContext(hashed), kUser, kPassword);
    EXPECT_EQ(viaDir.enumerateInstanceNames("root/emc", "CIM_Foo").size(), 1u);
}

TEST_F(CimClientTest, CertificateFailuresFailTheConnectWithoutConnectionFailed) {
    ASSERT_TRUE(certs().ok) << "openssl could not make the test certificates";
    Responder good(tlsServer(certs().serverPem, certs().serverKey));
    Responder wrongHost(tlsServer(certs().wrongHostPem, certs().wrongHostKey));
    struct Bad {
        const char* what;
        int port;
        std::string trust;
        SSLCertificateVerifyFunction cb;
    } bad[] = {
        {"untrusted issuer", good.port(), certs().otherCaPem, &logVerified},
        {"host name mismatch", wrongHost.port(), certs().caPem, &logVerified},
        {"callback refuses", good.port(), certs().caPem, &refuseAll},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        g_verified = 0;
        OMSO::LogCapture cap;
        CIMClient client;
        try {
            client.connect("127.0.0.1", b.port, SSLContext(b.trust, b.cb), kUser, kPassword);
            ADD_FAILURE() << "connected";
        } catch (const CannotConnectException& e) {
            EXPECT_FALSE(has(e, "Connection failed")) << e.getMessage();
        }
        EXPECT_FALSE(client.isConnected());
        EXPECT_FALSE(cap.contains("SSL certificate verified")) << cap.dump();
        if (b.cb == &logVerified) {
            EXPECT_EQ(g_verified, 0);
        }
    }
    EXPECT_TRUE(good.seen().empty());
    EXPECT_TRUE(wrongHost.seen().empty());
    // Plain HTTP against the TLS port is no TLS failure either.
    CIMClient plain;
    EXPECT_THROW(
        {
            plain.connect("127.0.0.1", good.port(), kUser, kPassword);
            plain.enumerateInstanceNames("root/emc", "CIM_Foo");
        },
        Exception);
}

}  // namespace
