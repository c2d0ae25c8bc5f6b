// Large EnumerateInstances, Associators and References answers written
// straight from the repository and sent while they are written: the same
// text as the answer built whole, for every way of showing instances;
// chunked on the wire and read by the project's client; cut, never passed
// off as whole, when it fails midway.
#include "RawHttp.h"
#include "SimHarness.h"

#include <cim/CIMClient.h>

#include <poll.h>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace enumeration_answer_test {

using namespace Pegasus;
using simtest::SimHarness;

namespace {

const CIMNamespaceName kNs("root/emc");

// Adds `count` volumes like the fixture's first one (about 1.4 KB of answer
// each), each a device of the array as the first one is; the last one's
// ElementName is `lastName` when given.
void addVolumes(smissim::Provider& provider, int count, const std::string& lastName = std::string()) {
    provider.withRepository([&](smissim::Repository& repo) {
        const CIMInstance proto = *repo.instancesOf(kNs, CIMName("Symm_StorageVolume")).front();
        CIMInstance device = *repo.instancesOf(kNs, CIMName("Symm_SystemDevice")).front();
        for (int i = 0; i < count; ++i) {
            CIMInstance v = proto;
            char id[16];
            std::snprintf(id, sizeof id, "1%05d", i);
            v.getProperty(v.findProperty("DeviceID")).setValue(CIMValue(String(id)));
            if (i == count - 1 && !lastName.empty())
                v.getProperty(v.findProperty("ElementName")).setValue(CIMValue(String(lastName)));
            CIMObjectPath p = repo.addInstance(kNs, v);
            device.getProperty(device.findProperty("PartComponent")).setValue(CIMValue(p));
            repo.addInstance(kNs, device);
        }
    });
}

CIMObjectPath arrayPath(smissim::Provider& provider) {
    return provider.withRepository([&](smissim::Repository& repo) {
        return repo.instancesOf(kNs, CIMName("Symm_StorageSystem")).front()->getPath();
    });
}

class CollectingSink : public smissim::AnswerSink {
public:
    void piece(std::string& text) override {
        ++pieces;
        all += text;
        text.clear();
    }
    void fail() override { failed = true; }
    std::string all;
    int pieces = 0;
    bool failed = false;
};

smissim::CimHttpRequest httpRequest(const CimXml::Request& rq, smissim::AnswerSink* sink) {
    smissim::CimHttpRequest in;
    in.body = CimXml::encodeRequest(rq);
    in.cimOperation = "MethodCall";
    in.cimMethod = rq.wireMethodName().str();
    in.cimObject = CimXml::cimObjectHeader(rq);
    in.host = "127.0.0.1:5988";
    in.sink = sink;
    return in;
}

TEST_F(SimHarness, StreamedEnumerationIsTheAnswerBuiltWhole) {
    addVolumes(*provider, 1500);
    const CIMObjectPath array = arrayPath(*provider);
    CIMPropertyList some(Array<CIMName>{CIMName("DeviceID"), CIMName("elementname"), CIMName("EMCWWN")});
    using Op = CimXml::Operation;
    struct Case {
        const char* what;
        Op op;
        const char* className;  // the enumerated class, or the association or result class
        std::optional<bool> deep, qualifiers, origins;
        CIMPropertyList list;
        bool streamed;
    } cases[] = {
        {"defaults", Op::EnumerateInstances, "CIM_StorageVolume", {}, {}, {}, CIMPropertyList(), true},
        {"property list", Op::EnumerateInstances, "CIM_StorageVolume", {}, {}, {}, some, true},
        {"not deep", Op::EnumerateInstances, "CIM_StorageVolume", false, {}, {}, CIMPropertyList(), true},
        {"not deep, listed", Op::EnumerateInstances, "CIM_StorageVolume", false, {}, {}, some, true},
        {"origins and qualifiers", Op::EnumerateInstances, "Symm_StorageVolume", true, true, true, CIMPropertyList(), true},
        {"small answer", Op::EnumerateInstances, "Symm_VirtualProvisioningPool", {}, {}, true, CIMPropertyList(), false},
        {"associators, listed, with origins", Op::Associators, "CIM_SystemDevice", {}, {}, true, some, true},
        {"references with qualifiers", Op::References, "CIM_SystemDevice", {}, true, {}, CIMPropertyList(), true},
        {"small associators", Op::Associators, "CIM_HostedService", {}, true, true, CIMPropertyList(), false},
        {"associators of an unknown class", Op::Associators, "CIM_NoSuchClass", {}, {}, {}, CIMPropertyList(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CimXml::Request rq = request(c.op);
        if (c.op == Op::EnumerateInstances) {
            rq.className = c.className;
        } else {
            rq.objectName = array;
            (c.op == Op::Associators ? rq.assocClass : rq.resultClass) = c.className;
        }
        rq.deepInheritance = c.deep;
        rq.includeQualifiers = c.qualifiers;
        rq.includeClassOrigin = c.origins;
        rq.propertyList = c.list;
        CollectingSink sink;
        smissim::FaultPlan faults;
        smissim::CimHttpReply reply = provider->handle(httpRequest(rq, &sink), faults);
        ASSERT_EQ(reply.status, 200);
        EXPECT_EQ(reply.streamed, c.streamed);
        EXPECT_FALSE(sink.failed);
        if (c.streamed) {
            EXPECT_GT(sink.pieces, 2);
        }
        const std::string& got = c.streamed ? sink.all : reply.body;
        EXPECT_EQ(got, CimXml::encodeResponse(provider->run(rq, "127.0.0.1:5988")));
    }
}

TEST_F(SimHarness, LargeEnumerationGoesOutChunkedAndTheClientReadsIt) {
    addVolumes(*provider, 1500);
    CimXml::Request rq = request(CimXml::Operation::EnumerateInstances);
    rq.className = "CIM_StorageVolume";
    std::string body = CimXml::encodeRequest(rq);
    // HTTP/1.0 has no chunks: the same answer comes whole with its length.
    for (const char* version : {"1.1", "1.0"}) {
        SCOPED_TRACE(version);
        int fd = rawhttp::connectTo(server->port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(rawhttp::sendAll(fd, "POST /cimom HTTP/" + std::string(version) + "\r\nHost: x\r\nAuthorization: " +
                                             rawhttp::basic(simtest::user(), simtest::password()) +
                                             "\r\nCIMOperation: MethodCall\r\nCIMMethod: EnumerateInstances\r\n"
                                             "CIMObject: root/emc\r\nContent-Length: " +
                                             std::to_string(body.size()) + "\r\n\r\n" + body));
        rawhttp::Reader in(fd);
        rawhttp::Reply r;
        ASSERT_TRUE(in.next(r));
        ::close(fd);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.chunked, std::string(version) == "1.1");
        EXPECT_EQ(r.header("cimoperation"), "MethodResponse");
        EXPECT_EQ(CimXml::decodeResponse(r.body, rq.op, "EnumerateInstances").instances.size(), 1503u);
    }

    CIMClient c;
    c.connect("127.0.0.1", server->port(), simtest::user(), simtest::password());
    Array<CIMInstance> all = c.enumerateInstances(kNs, "CIM_StorageVolume", true, false);
    ASSERT_EQ(all.size(), 1503u);
    EXPECT_EQ(all[1502].getProperty(all[1502].findProperty("DeviceID")).getValue().toString(), "101499");
}

// A value the answer cannot carry: a CIM error while nothing has gone out,
// a cut connection once part of the answer is out — never a short list.
TEST_F(SimHarness, EnumerationThatFailsMidwayIsCutNotShortened) {
    for (int count : {1, 1500}) {
        SCOPED_TRACE(count);
        SetUp();
        addVolumes(*provider, count, "bad\x01name");
        CIMClient c;
        c.setTimeout(20000);
        c.connect("127.0.0.1", server->port(), simtest::user(), simtest::password());
        if (count == 1) {
            try {
                c.enumerateInstances(kNs, "CIM_StorageVolume");
                ADD_FAILURE() << "no error";
            } catch (const CIMException& e) {
                EXPECT_EQ(e.getCode(), CIM_ERR_FAILED);
            }
        } else {
            EXPECT_THROW(c.enumerateInstances(kNs, "CIM_StorageVolume"), Exception);
        }
        // The server goes on serving.
        CIMClient d;
        d.connect("127.0.0.1", server->port(), simtest::user(), simtest::password());
        EXPECT_EQ(d.enumerateInstanceNames(kNs, "Symm_VirtualProvisioningPool").size(), 1u);
    }
}

}  // namespace

namespace {

// A client that asks for a large answer and takes none of it for a while
// holds up nobody else (the provider's lock is not held while the answer
// waits for the socket) and still gets the whole answer within the write
// bound; past the bound its connection ends and what it reads is cut.
TEST(SimEnumerationAnswer, AnswerTheClientDoesNotTakeHoldsNobodyUp) {
    auto provider = std::make_shared<smissim::Provider>();
    smissim::loadFixtureDir(*provider, simtest::fixturesDir());
    addVolumes(*provider, 6000);
    CimXml::Request rq;
    rq.op = CimXml::Operation::EnumerateInstances;
    rq.nameSpace = kNs;
    rq.className = "CIM_StorageVolume";
    const std::string body = CimXml::encodeRequest(rq);

    for (int writeSeconds : {30, 1}) {
        SCOPED_TRACE(writeSeconds);
        smissim::ServerOptions o;
        o.user = simtest::user();
        o.password = simtest::password();
        o.writeSeconds = writeSeconds;
        smissim::SimServer server(o, provider);
        server.start();

        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        int small = 4096;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        timeval tv{20, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(server.port()));
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_TRUE(rawhttp::sendAll(
            fd, "POST /cimom HTTP/1.1\r\nHost: x\r\nAuthorization: " +
                    rawhttp::basic(simtest::user(), simtest::password()) +
                    "\r\nCIMOperation: MethodCall\r\nCIMMethod: EnumerateInstances\r\nCIMObject: root/emc\r\n"
                    "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
        rawhttp::Reader in(fd);
        rawhttp::Reply r;
        if (writeSeconds == 30) {
            // Another client is served meanwhile (well before the bound).
            CIMClient c;
            c.setTimeout(15000);
            c.connect("127.0.0.1", server.port(), simtest::user(), simtest::password());
            EXPECT_EQ(c.enumerateInstanceNames(kNs, "CIM_StorageVolume").size(), 6003u);
            ASSERT_TRUE(in.next(r));
            EXPECT_EQ(CimXml::decodeResponse(r.body, rq.op, "EnumerateInstances").instances.size(), 6003u);
        } else {
            // The bound passes while nothing is taken (the bound itself is the wait).
            pollfd none{-1, 0, 0};
            ::poll(&none, 1, 2500);
            EXPECT_FALSE(in.next(r));
        }
        ::close(fd);
    }
}

}  // namespace

}  // namespace enumeration_answer_test
