// smis-sim through the project's CIMClient, as the SMI-S code reaches a
// provider: enumeration with property lists, association filters, CIM and
// HTTP errors, injected faults and the request log.
#include "SimHarness.h"

#include <smissim/TestCerts.h>

#include <cim/CIMClient.h>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace client_acceptance_test {

using namespace Pegasus;
using simtest::SimHarness;

namespace {

// DeviceID is five characters, and the text 0001A occurs in this path only there.
// MissingInstanceIsCimErrorSix cuts exactly that text out and puts five others in, so a change of
// the volume here needs the same change there.
const char* kVol1 =
    "Symm_StorageVolume.CreationClassName=\"Symm_StorageVolume\",DeviceID=\"0001A\","
    "SystemCreationClassName=\"Symm_StorageSystem\",SystemName=\"SYMMETRIX-+-000194900123\"";
const CIMNamespaceName kEmc("root/emc");

class ClientAcceptance : public SimHarness {
protected:
    // A test that wants a failed login passes its own `pw`; the others take the harness's. The
    // time-out is set after connecting, so it governs the requests that follow and not the connect
    // itself.
    void connect(CIMClient& c, const char* pw = simtest::password()) {
        c.connect("127.0.0.1", server->port(), simtest::user(), pw);
        c.setTimeout(10000);
    }
};

TEST_F(ClientAcceptance, EnumerateVolumesWithOnlyTheirName) {
    CIMClient c;
    connect(c);
    // In Pegasus's order the flags are deepInheritance, localOnly, includeQualifiers and
    // includeClassOrigin. The request names the CIM base class, and the instances come back under
    // their own subclass.
    Array<CIMInstance> vols = c.enumerateInstances(kEmc, "CIM_StorageVolume", true, false, false, false,
                                                   CIMPropertyList(Array<CIMName>{"Name"}));
    ASSERT_EQ(3u, vols.size());
    for (const CIMInstance& v : vols) {
        EXPECT_EQ("Symm_StorageVolume", v.getClassName().getString().str());
        ASSERT_EQ(1u, v.getPropertyCount());
        // findProperty gives an index, so 0 means found in first place; an absent property would
        // give PEG_NOT_FOUND. The property list cuts down the properties but not the path, which
        // keeps its four keys.
        EXPECT_EQ(0u, v.findProperty("Name"));
        EXPECT_EQ(4u, v.getPath().getKeyBindings().size());
    }
    // Parsing kVol1 and printing it again puts both sides in the same text form. It also fixes the
    // order: this volume comes first.
    EXPECT_EQ(CIMObjectPath(kVol1).toString(), vols[0].getPath().toString());
}

TEST_F(ClientAcceptance, AssociationQueriesFollowTheirFilters) {
    CIMClient c;
    connect(c);
    CIMObjectPath vol(kVol1);
    Array<CIMObjectPath> all = c.associatorNames(kEmc, vol);
    EXPECT_EQ(4u, all.size());
    // The filters are association class, then result class. Of the four neighbours found without a
    // filter, one passes both.
    Array<CIMObjectPath> sys = c.associatorNames(kEmc, vol, "CIM_SystemDevice", "CIM_ComputerSystem");
    ASSERT_EQ(1u, sys.size());
    EXPECT_EQ("Symm_StorageSystem", sys[0].getClassName().getString().str());
    // The system at the far end of CIM_SystemDevice is no volume, so the answer is an empty list
    // and not an error.
    EXPECT_EQ(0u, c.associatorNames(kEmc, vol, "CIM_SystemDevice", "CIM_StorageVolume").size());

    Array<CIMObjectPath> sync = c.referenceNames(kEmc, vol, "CIM_StorageSynchronized");
    ASSERT_EQ(1u, sync.size());
    EXPECT_EQ("Symm_StorageSynchronized", sync[0].getClassName().getString().str());
    // The role is the end that the queried volume itself holds. It is not the SyncedElement of its
    // one pair, so nothing is left.
    EXPECT_EQ(0u, c.referenceNames(kEmc, vol, "CIM_StorageSynchronized", "SyncedElement").size());
    Array<CIMObject> refs = c.references(kEmc, vol, "CIM_StorageSynchronized");
    ASSERT_EQ(1u, refs.size());
    EXPECT_NE(PEG_NOT_FOUND, refs[0].findProperty("SyncedElement"));

    // A null CIMName leaves the result class open. SystemElement is again the queried volume's own
    // role, the other end from the one tried above, and this time the pair matches.
    Array<CIMObject> replicas = c.associators(kEmc, vol, "CIM_StorageSynchronized", CIMName(), "SystemElement");
    ASSERT_EQ(1u, replicas.size());
    EXPECT_EQ("root/emc", replicas[0].getPath().getNameSpace().getString().str());
}

TEST_F(ClientAcceptance, MissingInstanceIsCimErrorSix) {
    CIMClient c;
    connect(c);
    std::string missing = kVol1;
    missing.replace(missing.find("0001A"), 5, "0FFFF");
    try {
        c.getInstance(kEmc, CIMObjectPath(missing), false, false, false);
        // FAIL records the failure and returns from the test, so the catch below cannot take it
        // for the expected error.
        FAIL() << "no error";
    } catch (const CIMException& e) {
        EXPECT_EQ(CIM_ERR_NOT_FOUND, e.getCode());
    }
    // The instance that is there comes back whole.
    CIMInstance v = c.getInstance(kEmc, CIMObjectPath(kVol1), false, false, false);
    EXPECT_NE(PEG_NOT_FOUND, v.findProperty("EMCWWN"));
}

TEST_F(ClientAcceptance, WrongCredentialsGive401) {
    CIMClient c;
    try {
        // The connect stands inside the try with the request, so the test holds whichever of the
        // two reports the refusal.
        connect(c, "wrong");
        c.enumerateInstanceNames(kEmc, "CIM_StorageVolume");
        FAIL() << "accepted wrong credentials";
    } catch (const Exception& e) {
        EXPECT_NE(PEG_NOT_FOUND, e.getMessage().find("401")) << e.getMessage();
        EXPECT_NE(PEG_NOT_FOUND, e.getMessage().find("HTTP")) << e.getMessage();
    }
}

TEST_F(ClientAcceptance, TwoServiceUnavailableAnswersThenSuccess) {
    CIMClient c;
    connect(c);
    // Armed after the connect, so that nothing sent while connecting can use up one of the two 503
    // answers. A client that retried by itself would also fail here, as its call would end in
    // success and reach FAIL.
    server->faults().failHttp(503, 2);
    for (int i = 0; i < 2; ++i) {
        try {
            c.enumerateInstanceNames(kEmc, "CIM_StorageVolume");
            FAIL() << "attempt " << i << " succeeded";
        } catch (const CIMClientHTTPErrorException& e) {
            EXPECT_EQ(503u, e.getCode());
        }
    }
    EXPECT_EQ(3u, c.enumerateInstanceNames(kEmc, "CIM_StorageVolume").size());
}

TEST_F(ClientAcceptance, RequestLogShowsTheOperationsInOrder) {
    CIMClient c;
    connect(c);
    // Cleared after connecting, so the log holds just the four calls below and can be compared as
    // a whole list.
    server->log().clear();
    CIMObjectPath vol(kVol1);
    c.enumerateInstanceNames(kEmc, "CIM_StorageVolume");
    c.getInstance(kEmc, vol, false, false, false, CIMPropertyList(Array<CIMName>{"ElementName"}));
    c.associatorNames(kEmc, vol, "CIM_SystemDevice");
    provider->addMethod("CIM_ControllerConfigurationService", "RemoveMembers", [](smissim::MethodContext&) {
        return smissim::MethodResult();
    });
    Array<CIMParamValue> out;
    c.invokeMethod(kEmc,
                   CIMObjectPath("Symm_ControllerConfigurationService.CreationClassName=\"Symm_ControllerConfigurationService\","
                                 "Name=\"EMCControllerConfigurationService\",SystemCreationClassName=\"Symm_StorageSystem\","
                                 "SystemName=\"SYMMETRIX-+-000194900123\""),
                   "RemoveMembers",
                   Array<CIMParamValue>{CIMParamValue("Members", CIMValue(Array<CIMObjectPath>{vol})),
                                        CIMParamValue("DeleteWhenBecomesUnassociated", CIMValue(true))},
                   out);
    // The extrinsic method is logged under its own name, among the intrinsic operations and in the
    // order of the calls.
    EXPECT_EQ((std::vector<std::string>{"EnumerateInstanceNames", "GetInstance", "AssociatorNames", "RemoveMembers"}),
              server->log().operations());
    auto last = server->log().entries().back();
    ASSERT_EQ(2u, last.params.size());
    EXPECT_EQ("Members", last.params[0].name);
    // An array of references is logged with its element type here and the array mark apart, in
    // isArray.
    EXPECT_EQ("reference", last.params[0].type);
    EXPECT_TRUE(last.params[0].isArray);
    EXPECT_EQ("boolean", last.params[1].type);
    EXPECT_EQ("TRUE", last.params[1].value);
    // One connection carried them all.
    auto entries = server->log().entries();
    EXPECT_EQ(entries.front().connection, entries.back().connection);
}

TEST_F(ClientAcceptance, RefusedDroppedAndSlowProvider) {
    CIMClient c;
    connect(c);
    server->faults().drop(1);
    EXPECT_THROW(c.enumerateInstanceNames(kEmc, "CIM_StorageVolume"), Exception);
    server->faults().delay(std::chrono::minutes(1), 1);
    // Far shorter than the one-minute delay, so the client gives up first. The same client is used
    // after its connection was dropped, so it also has to recover from that.
    c.setTimeout(300);
    try {
        c.enumerateInstanceNames(kEmc, "CIM_StorageVolume");
        FAIL() << "no time-out";
    } catch (const Exception& e) {
        EXPECT_NE(PEG_NOT_FOUND, e.getMessage().find("timed out")) << e.getMessage();
        // A 401 carries "HTTP" in its message, as WrongCredentialsGive401 checks. Its absence here
        // tells a time-out from an answer with an error status.
        EXPECT_EQ(PEG_NOT_FOUND, e.getMessage().find("HTTP")) << e.getMessage();
    }
    server->releaseDelays();
    server->setRefuseConnections(true);
    CIMClient other;
    try {
        connect(other);
        FAIL() << "connected to a refusing provider";
    } catch (const CannotConnectException& e) {
        EXPECT_NE(PEG_NOT_FOUND, e.getMessage().find("Connection failed")) << e.getMessage();
    }
}

TEST_F(ClientAcceptance, HttpsWithTheTestCertificates) {
    // Declared first and so destroyed last: the certificate files outlive the server and the
    // clients that were given their paths.
    simtest::TempDir dir;
    auto certs = smissim::makeTestCertificates(dir.path());
    smissim::ServerOptions o;
    o.user = simtest::user();
    o.password = simtest::password();
    o.tlsCert = certs.serverCert;
    o.tlsKey = certs.serverKey;
    // The TLS server shares the harness's provider, which is why the same three volumes are
    // expected from it.
    smissim::SimServer tls(o, provider);
    tls.start();
    CIMClient c;
    c.connect("localhost", tls.port(), SSLContext(String(certs.caCert)), simtest::user(), simtest::password());
    EXPECT_EQ(3u, c.enumerateInstanceNames(kEmc, "CIM_StorageVolume").size());
    c.disconnect();
    // A trust store without the test CA: the handshake fails, and not as a refused connection.
    CIMClient untrusting;
    try {
        // The server's key file is passed as the trust store. "Connection failed" is the text of a
        // refused connection in the test above, so the message here must not hold it.
        untrusting.connect("localhost", tls.port(), SSLContext(String(certs.serverKey)), simtest::user(),
                           simtest::password());
        untrusting.enumerateInstanceNames(kEmc, "CIM_StorageVolume");
        FAIL() << "trusted an unknown CA";
    } catch (const Exception& e) {
        EXPECT_EQ(PEG_NOT_FOUND, e.getMessage().find("Connection failed")) << e.getMessage();
    }
}

}  // namespace

}  // namespace client_acceptance_test
