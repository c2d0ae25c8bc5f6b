// smis-sim against independent tools: sblim wbemcli as a client over HTTP
// and HTTPS, and xmllint validating every kind of answer against the DMTF DTD.
#include "SimHarness.h"
#include "SharedTestData.h"
#include "ToolRun.h"

#include <smissim/TestCerts.h>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace interop_test {

using namespace Pegasus;
using CimXml::Operation;
using simtest::SimHarness;
using simtest::TempDir;
using simtest::readFile;
using simtest::runTool;
using simtest::toolPresent;

namespace {

// The same text is appended to wbemcli URLs and parsed by CIMObjectPath below, so it has to stay
// valid in both forms. The loaded fixtures must hold a volume with exactly these keys.
const char* kVol1 =
    "Symm_StorageVolume.CreationClassName=\"Symm_StorageVolume\",DeviceID=\"0001A\","
    "SystemCreationClassName=\"Symm_StorageSystem\",SystemName=\"SYMMETRIX-+-000194900123\"";

class WbemcliInterop : public SimHarness {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from this method, so the harness is not set up and gtest does not run
        // the test body. It still calls TearDown, which then meets a harness that was never
        // started.
        if (!toolPresent("wbemcli")) GTEST_SKIP() << "wbemcli (sblim-wbemcli) is absent";
        SimHarness::SetUp();
    }
    // wbemcli's exit status and output.
    std::pair<int, std::string> wbemcli(std::vector<std::string> args) {
        // Callers pass the subcommand first and the program name goes in front of it, so {"gc",
        // url} runs as "wbemcli gc url".
        args.insert(args.begin(), "wbemcli");
        // Each call uses the same file name, so the text is read back before returning and does
        // not depend on the file afterwards.
        std::string out = dir.file("wbemcli.out");
        int rc = runTool(args, out);
        return {rc, readFile(out)};
    }
    TempDir dir;
};

TEST_F(WbemcliInterop, EnumeratesGetsAndFollowsAssociationsOverHttpAndHttps) {
    // wbemcli takes the credentials from the URL: keep them URL-safe.
    provider = std::make_shared<smissim::Provider>();
    // Both passes of the loop serve this one provider. The operations sent below only read, so the
    // HTTPS pass finds the same data as the HTTP pass before it.
    smissim::loadFixtureDir(*provider, simtest::fixturesDir());
    auto certs = smissim::makeTestCertificates(dir.path());
    struct Transport {
        const char* scheme;
        const char* host;
        smissim::ServerOptions options;
        // Client options that this transport needs on top of the subcommand's own; empty for plain
        // HTTP.
        std::vector<std::string> extra;
    };
    std::vector<Transport> transports(2);
    transports[0] = {"http", "127.0.0.1", {}, {}};
    transports[1] = {"https", "localhost", {}, {"-cacert", certs.caCert}};
    // Only the HTTPS entry gets a certificate and key; the HTTP entry keeps the defaults of
    // ServerOptions. The client is given the CA from the same set through -cacert.
    transports[1].options.tlsCert = certs.serverCert;
    transports[1].options.tlsKey = certs.serverKey;
    for (auto& t : transports) {
        t.options.user = "wbem";
        t.options.password = "Secret99";
        // Each transport gets a server of its own. The port is asked for only after start(), and
        // the checks in the loop are non-fatal, so a failed one still lets the pass reach stop().
        smissim::SimServer sim(t.options, provider);
        sim.start();
        // Ends in the namespace and a colon, so that a class name or a full object path can be
        // appended directly.
        const std::string base = std::string(t.scheme) + "://wbem:Secret99@" + t.host + ":" + std::to_string(sim.port()) +
                                 "/root/emc:";
        auto run = [&](std::vector<std::string> args) {
            // The extra options go right behind the subcommand, giving "ein -cacert file url" for
            // HTTPS. The list must therefore hold at least the subcommand.
            args.insert(args.begin() + 1, t.extra.begin(), t.extra.end());
            return wbemcli(args);
        };
        auto ein = run({"ein", base + "CIM_StorageVolume"});
        EXPECT_EQ(0, ein.first) << t.scheme << ein.second;
        // The request names the superclass CIM_StorageVolume, and the answer has to contain
        // instances of its subclass.
        EXPECT_NE(std::string::npos, ein.second.find("Symm_StorageVolume.CreationClassName=\"Symm_StorageVolume\",DeviceID=\"0001C\""))
            << t.scheme << ein.second;

        auto ei = run({"ei", "-nl", base + "CIM_StorageVolume", "Name"});
        EXPECT_EQ(0, ei.first) << t.scheme << ei.second;
        EXPECT_NE(std::string::npos, ei.second.find("-Name=\"60000970000194900123533030303142\"")) << t.scheme << ei.second;
        // The trailing "Name" argument is a property list. BlockSize is a property the volume
        // fetched by gi below does have, so its absence here shows that the list was applied.
        EXPECT_EQ(std::string::npos, ei.second.find("-BlockSize")) << t.scheme << ei.second;

        auto gi = run({"gi", "-nl", base + kVol1});
        EXPECT_EQ(0, gi.first) << t.scheme << gi.second;
        EXPECT_NE(std::string::npos, gi.second.find("-DeviceName=\"0001A\"")) << t.scheme << gi.second;
        EXPECT_NE(std::string::npos, gi.second.find("-BlockSize=512")) << t.scheme << gi.second;

        // Starting from volume 0001A, ai returns the instances at the other end of the
        // association, here 0001B, while rin further down returns the names of the association
        // instances themselves.
        auto ai = run({"ai", "-nl", "-ac", "CIM_StorageSynchronized", base + kVol1});
        EXPECT_EQ(0, ai.first) << t.scheme << ai.second;
        EXPECT_NE(std::string::npos, ai.second.find("DeviceID=\"0001B\"")) << t.scheme << ai.second;
        EXPECT_NE(std::string::npos, ai.second.find("-ElementName=\"0001B\"")) << t.scheme << ai.second;

        auto rin = run({"rin", "-arc", "CIM_StorageSynchronized", base + kVol1});
        EXPECT_EQ(0, rin.first) << t.scheme << rin.second;
        EXPECT_NE(std::string::npos, rin.second.find("root/emc:Symm_StorageSynchronized.")) << t.scheme << rin.second;

        // The path is well formed but its keys match no volume, so the failure has to come back as
        // a CIM error and not as a parse or connection problem.
        auto missing = run({"gi", base + "Symm_StorageVolume.CreationClassName=\"Symm_StorageVolume\",DeviceID=\"FFFF\","
                                          "SystemCreationClassName=\"Symm_StorageSystem\",SystemName=\"x\""});
        EXPECT_NE(0, missing.first);
        EXPECT_NE(std::string::npos, missing.second.find("CIM_ERR_NOT_FOUND")) << missing.second;

        std::string wrong = base;
        // Only the password part of the URL changes, so a refusal can be put down to the
        // credentials.
        wrong.replace(wrong.find("Secret99"), 8, "Wrong000");
        auto denied = run({"ein", wrong + "CIM_StorageVolume"});
        EXPECT_NE(0, denied.first);
        // The search is for the subclass name, which the request URL does not contain; an echo of
        // the URL in an error message would not match it.
        EXPECT_EQ(std::string::npos, denied.second.find("Symm_StorageVolume")) << denied.second;
        sim.stop();
    }
}

TEST_F(WbemcliInterop, ClassDefinitionLetsAGeneralClientCallMethods) {
    provider->addMethod("Symm_ControllerConfigurationService", "RemoveMembers", [](smissim::MethodContext& ctx) {
        smissim::MethodResult r;
        // Answers with the number of input parameters received; the cm call below passes none.
        r.returnValue = CIMValue(Uint32(ctx.in.size()));
        return r;
    });
    const std::string base = "http://" + std::string(simtest::user()) + ":" + simtest::password() + "@127.0.0.1:" +
                             std::to_string(server->port()) + "/root/emc:";
    auto gc = wbemcli({"gc", base + "Symm_StorageVolume"});
    EXPECT_EQ(0, gc.first) << gc.second;
    EXPECT_NE(std::string::npos, gc.second.find("DeviceID")) << gc.second;
    auto cm = wbemcli({"cm", base + "Symm_ControllerConfigurationService.CreationClassName=\"Symm_ControllerConfigurationService\","
                                    "Name=\"EMCControllerConfigurationService\",SystemCreationClassName=\"Symm_StorageSystem\","
                                    "SystemName=\"SYMMETRIX-+-000194900123\"",
                       "RemoveMembers"});
    EXPECT_EQ(0, cm.first) << cm.second;
    // Operations are logged by name in order, an extrinsic method under its own name. The method
    // call must come last, so any class lookup by the client has to precede it.
    auto log = server->log().operations();
    EXPECT_NE(log.end(), std::find(log.begin(), log.end(), "GetClass"));
    EXPECT_EQ("RemoveMembers", log.back());
}

class DtdValidation : public SimHarness {
protected:
    void SetUp() override {
        if (!toolPresent("xmllint")) GTEST_SKIP() << "xmllint (libxml2-utils) is absent";
        OM_REQUIRE_SHARED_TEST_DATA(simtest::dtdDir());
        dtd = simtest::dtdDir() + "/DSP0203_2.3.1.dtd";
        SimHarness::SetUp();
    }
    // Validates lastResponse, the raw text of the latest answer, so it must be called before
    // another request replaces that text.
    void expectValid(const std::string& what) {
        std::string file = dir.file("answer.xml");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before xmllint opens it.
        std::ofstream(file) << lastResponse;
        std::string out = dir.file("xmllint.out");
        // --dtdvalid checks against the given DTD whatever the document itself declares, and a
        // non-zero exit means it did not validate.
        EXPECT_EQ(0, runTool({"xmllint", "--noout", "--dtdvalid", dtd, file}, out))
            << what << "\n" << readFile(out) << "\n" << lastResponse;
    }
    std::string dtd;
    TempDir dir;
};

TEST_F(DtdValidation, EveryKindOfAnswerIsValid) {
    // Registered on CIM_Service but called below on a Symm_ControllerConfigurationService, so the
    // provider has to find the handler through the superclass. A reference and an array among the
    // output parameters bring those two encodings into the answer.
    provider->addMethod("CIM_Service", "AddMembers", [](smissim::MethodContext& ctx) {
        smissim::MethodResult r;
        r.returnValue = CIMValue(String("4096"));
        CIMObjectPath job("SE_ConcreteJob.InstanceID=\"J1\"");
        job.setNameSpace(ctx.nameSpace);
        r.out.append(CIMParamValue("Job", CIMValue(job)));
        r.out.append(CIMParamValue("Codes", CIMValue(Array<Uint16>{1, 2})));
        return r;
    });
    struct Case {
        // Used as the failure label, and also compared in the loop: "an error" marks the case that
        // may throw.
        const char* name;
        std::function<void(CimXml::Request&)> fill;
        Operation op;
    };
    // The order matters. The cases that read or modify the volume need it to exist, so the
    // deletion follows them; the last case deletes the same volume again and so gets an error
    // answer to validate.
    const Case cases[] = {
        {"GetInstance with qualifiers and class origin",
         [](CimXml::Request& r) {
             r.objectName = CIMObjectPath(kVol1);
             r.includeQualifiers = true;
             r.includeClassOrigin = true;
         },
         Operation::GetInstance},
        {"EnumerateInstances", [](CimXml::Request& r) { r.className = "CIM_ManagedElement"; }, Operation::EnumerateInstances},
        {"EnumerateInstanceNames", [](CimXml::Request& r) { r.className = "CIM_ManagedElement"; },
         Operation::EnumerateInstanceNames},
        {"Associators", [](CimXml::Request& r) { r.objectName = CIMObjectPath(kVol1); }, Operation::Associators},
        {"AssociatorNames", [](CimXml::Request& r) { r.objectName = CIMObjectPath(kVol1); }, Operation::AssociatorNames},
        {"References", [](CimXml::Request& r) { r.objectName = CIMObjectPath(kVol1); }, Operation::References},
        {"ReferenceNames", [](CimXml::Request& r) { r.objectName = CIMObjectPath(kVol1); }, Operation::ReferenceNames},
        {"GetClass",
         [](CimXml::Request& r) {
             r.className = "Symm_ControllerConfigurationService";
             // Inherited elements are included along with their class origin, so more kinds of
             // declaration are validated than the class's own would give.
             r.localOnly = false;
             r.includeClassOrigin = true;
         },
         Operation::GetClass},
        {"ModifyInstance",
         [](CimXml::Request& r) {
             CIMInstance m("Symm_StorageVolume");
             m.setPath(CIMObjectPath(kVol1));
             // The value holds characters that XML reserves, so the request has to escape them to
             // stay well formed. What gets validated is the reply to the modification, not this
             // value.
             m.addProperty(CIMProperty("ElementName", CIMValue(String("x<&>\"y"))));
             r.modifiedInstance = m;
         },
         Operation::ModifyInstance},
        {"InvokeMethod",
         [](CimXml::Request& r) {
             r.objectName = CIMObjectPath(
                 "Symm_ControllerConfigurationService.CreationClassName=\"Symm_ControllerConfigurationService\","
                 "Name=\"EMCControllerConfigurationService\",SystemCreationClassName=\"Symm_StorageSystem\","
                 "SystemName=\"SYMMETRIX-+-000194900123\"");
             r.methodName = "AddMembers";
         },
         Operation::InvokeMethod},
        {"DeleteInstance", [](CimXml::Request& r) { r.objectName = CIMObjectPath(kVol1); }, Operation::DeleteInstance},
        {"an error", [](CimXml::Request& r) { r.objectName = CIMObjectPath(kVol1); }, Operation::DeleteInstance},
    };
    for (const Case& c : cases) {
        auto rq = request(c.op);
        c.fill(rq);
        try {
            call(rq);
        } catch (const CIMException& e) {
            // An exception is accepted only from the case named "an error"; from another case it
            // fails the test with its message. Validation follows either way, because an error
            // reply must match the DTD too.
            EXPECT_STREQ("an error", c.name) << e.getMessage();
        }
        expectValid(c.name);
    }
}

}  // namespace

}  // namespace interop_test
