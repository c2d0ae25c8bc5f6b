// The simulated SAN as a new user meets it: `symsim seed` of a VMAX array,
// `smis-sim --state-dir` as a process, wbemcli listing the storage group and
// its volume, the project's CIM client changing the group while the
// simulated SYMAPI library holds a read session and sees the change, a
// library change showing in the next enumeration, jobPolls and scripted
// results set with `smis-sim ctl`, and method answers and jobs validated
// against the DMTF DTD 2.3.1.
#include "SimHarness.h"
#include "SharedTestData.h"
#include "ToolRun.h"

#include "../symsim/sim_library.h"

#include <cim/CIMClient.h>
#include <cim/CimXml.h>

#include <signal.h>

#include <chrono>
#include <cstring>
#include <thread>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace san_acceptance_test {

using namespace Pegasus;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Seeds a state directory with one array, starts the simulator as a child process over it, and
// works on the same storage group from several sides: command-line tools, the CIM client and the
// library loaded in the test. SetUp writes the scenario, seeds the state, starts the server and
// connects the client in that order, because each step needs what the one before left behind. The
// helpers share the ports, the state path and the scratch folder it sets. Raw requests go around
// the client so that the XML can be checked as sent, then decoded.
const CIMNamespaceName kEmc("root/emc");
const char* kUser = "wbem";
const char* kPassword = "Secret99";  // URL-safe: wbemcli takes it in the URL
// The same serial is written out in kScenario, kService, kGroup and volumeText, so a change here
// alone makes the paths miss the array.
const char* kVmax = "000197900123";

// Only 0ABCD starts in SG1. 0ABCE and 0ABCF stay outside the group so that one can be added
// through CIM and the other through the library.
const char* kScenario = R"({
  "arrays": [
    {"symmId": "000197900123", "model": "VMAX-1SE",
     "ports": [{"director": 7, "port": 0, "ident": "FA-7E"}],
     "devices": [{"name": "0ABCD"}, {"name": "0ABCE"}, {"name": "0ABCF"}],
     "storageGroups": [{"name": "SG1", "devices": ["0ABCD"]}],
     "portGroups": [{"name": "PG1", "ports": [{"director": 7, "port": 0}]}],
     "initiatorGroups": [{"name": "IG1", "initiators": ["10000000c9a1b2c3"]}],
     "maskingViews": [{"name": "MV1", "storageGroup": "SG1", "portGroup": "PG1", "initiatorGroup": "IG1"}]}
  ]
})";

const std::string kService =
    "Symm_ControllerConfigurationService.CreationClassName=\"Symm_ControllerConfigurationService\","
    "Name=\"EMCControllerConfigurationService\",SystemCreationClassName=\"Symm_StorageSystem\","
    "SystemName=\"SYMMETRIX-+-000197900123\"";
// Serves both as text for CIMObjectPath to parse and as the tail of a wbemcli URL, so its quotes
// must stay part of the string.
const std::string kGroup = "SE_DeviceMaskingGroup.InstanceID=\"SYMMETRIX-+-000197900123-+-SG1\"";

std::string volumeText(const std::string& dev) {
    return "Symm_StorageVolume.CreationClassName=\"Symm_StorageVolume\",DeviceID=\"" + dev +
           "\",SystemCreationClassName=\"Symm_StorageSystem\",SystemName=\"SYMMETRIX-+-000197900123\"";
}

class SanAcceptance : public ::testing::Test {
protected:
    // Runs before each test, so each one has a newly seeded array and its own server process, and
    // devices added to SG1 by one test are not there in the next.
    void SetUp() override {
        state = dir.file("state");
        std::ofstream(dir.file("scenario.json")) << kScenario;
        // Fatal, since the server below would otherwise start over an unseeded state. The tool's
        // output is shown because the exit status alone does not say why seeding failed.
        ASSERT_EQ(0, simtest::runTool({SYMSIM_TOOL, "--dir", state, "seed", dir.file("scenario.json")},
                                      out("seed")))
            << simtest::readFile(out("seed"));
        // The temporary stream closes at the end of the statement, so the password is on disk
        // before the server process reads it.
        std::ofstream(dir.file("pw")) << kPassword << "\n";
        const fs::path ports = dir.file("ports");
        // startProgram does no PATH search, so SMIS_SIM_BIN must be a path. Admin port 0 lets the
        // system choose, which is why both ports are read back from the port file.
        pid = simtest::startProgram({SMIS_SIM_BIN, "--user", kUser, "--password-file", dir.file("pw"),
                                     "--fixtures", simtest::fixturesDir(), "--state-dir", state, "--admin-port", "0",
                                     "--port-file", ports.string()},
                                    out("smis-sim"));
        // Waits up to 1000 times 10 ms, about ten seconds. If the file never fills, both ports
        // stay 0 and the assertion below reports what the server printed.
        simtest::readPorts(ports.string(), port, adminPort);
        ASSERT_GT(port, 0) << simtest::readFile(out("smis-sim"));
        client.connect("127.0.0.1", port, kUser, kPassword);
        client.setTimeout(10000);
    }
    // gtest calls this even after a fatal failure in SetUp. The pid is then still -1 if no server
    // was started, and stopProgram ignores it.
    void TearDown() override {
        simtest::stopProgram(pid);
    }
    std::string out(const std::string& what) { return dir.file(what + ".out"); }
    // Each call overwrites the same output file, so the text is read back at once and returned as
    // a copy. It holds standard output and standard error together.
    std::pair<int, std::string> tool(std::vector<std::string> args) {
        int rc = simtest::runTool(args, out("tool"));
        return {rc, simtest::readFile(out("tool"))};
    }
    // Runs the same binary as a control client against the running server. Callers parse the
    // returned text as JSON, so a message on standard error would make the parse fail.
    std::pair<int, std::string> ctl(std::vector<std::string> cmd) {
        std::vector<std::string> args = {SMIS_SIM_BIN, "ctl", "--admin-port", std::to_string(adminPort), "--user",
                                         kUser, "--password", kPassword};
        args.insert(args.end(), cmd.begin(), cmd.end());
        return tool(args);
    }
    // User and password go into the URL unescaped, so neither may contain characters such as a
    // colon, a slash or an at sign.
    std::string base() { return "http://" + std::string(kUser) + ":" + kPassword + "@127.0.0.1:" + std::to_string(port) + "/root/emc:"; }

    // One method call in raw CIM-XML, so that the answer can be validated as sent.
    std::string rawInvoke(const char* method, const std::vector<std::string>& devs) {
        CimXml::Request rq;
        rq.op = CimXml::Operation::InvokeMethod;
        rq.nameSpace = kEmc;
        rq.objectName = CIMObjectPath(String(kService));
        rq.methodName = method;
        Array<CIMObjectPath> vols;
        for (const auto& d : devs) vols.append(CIMObjectPath(String(volumeText(d))));
        rq.inParameters.append(CIMParamValue("Members", CIMValue(vols)));
        rq.inParameters.append(CIMParamValue("EMCSynchronousAction", CIMValue(Boolean(true))));
        rq.inParameters.append(CIMParamValue("MaskingGroup", CIMValue(CIMObjectPath(String(kGroup)))));
        return post(rq);
    }
    // In the job test each call counts as one poll of the job, so an extra read there would shift
    // the expected states.
    std::string rawGet(const CIMObjectPath& path) {
        CimXml::Request rq;
        rq.op = CimXml::Operation::GetInstance;
        rq.nameSpace = kEmc;
        rq.objectName = path;
        return post(rq);
    }
    // The method and object headers are derived from the request itself, because the server
    // refuses a call whose headers disagree with its body. Each call uses a new HTTP client.
    std::string post(const CimXml::Request& rq) {
        httplib::Client http("127.0.0.1", port);
        http.set_basic_auth(kUser, kPassword);
        httplib::Headers h = {{"CIMOperation", "MethodCall"},
                              {"CIMMethod", rq.wireMethodName().str()},
                              {"CIMObject", CimXml::cimObjectHeader(rq)}};
        auto res = http.Post("/cimom", h, CimXml::encodeRequest(rq), "application/xml; charset=\"utf-8\"");
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded here and the next line still has to cope with a missing answer.
        EXPECT_TRUE(res && res->status == 200);
        return res ? res->body : std::string();
    }
    void expectValid(const std::string& body, const std::string& what) {
        // Without xmllint on the PATH nothing is validated and the test goes on, leaving only the
        // checks on the decoded values.
        if (!simtest::toolPresent("xmllint")) return;
        std::string file = dir.file("answer.xml");
        std::ofstream(file) << body;
        EXPECT_EQ(0, simtest::runTool({"xmllint", "--noout", "--dtdvalid", simtest::dtdDir() + "/DSP0203_2.3.1.dtd", file},
                                      out("xmllint")))
            << what << "\n" << simtest::readFile(out("xmllint")) << "\n" << body;
    }
    // Reads SG1 through the caller's session, so the result is what that session sees. The order
    // is the library's, and the caller compares it too; a null list gives an empty vector.
    std::vector<std::string> groupDevices(symsim_test::Library& lib, symapi_session_t h) {
        symapi_stor_grp_t* list = nullptr;
        EXPECT_EQ(0, lib.SymStorGrpGet(h, 0, kVmax, "SG1", nullptr, nullptr, &list, nullptr));
        std::vector<std::string> devs;
        for (int i = 0; list && i < list->devices.count; ++i) devs.push_back(list->devices.names[i]);
        return devs;
    }

    simtest::TempDir dir;
    std::string state;
    pid_t pid = -1;
    int port = 0, adminPort = 0;
    CIMClient client;
};

TEST_F(SanAcceptance, WbemcliSeesTheSeededGroupAndItsVolume) {
    if (!simtest::toolPresent("wbemcli")) GTEST_SKIP() << "wbemcli (sblim-wbemcli) is absent";
    auto ein = tool({"wbemcli", "ein", base() + "SE_DeviceMaskingGroup"});
    EXPECT_EQ(0, ein.first) << ein.second;
    EXPECT_NE(std::string::npos, ein.second.find("InstanceID=\"SYMMETRIX-+-000197900123-+-SG1\"")) << ein.second;
    // Asks for the volumes tied to the group by the membership association. With -nl each property
    // stands on its own line after a dash, hence the dash in the text sought below.
    auto ai = tool({"wbemcli", "ai", "-nl", "-ac", "CIM_OrderedMemberOfCollection", base() + kGroup});
    EXPECT_EQ(0, ai.first) << ai.second;
    EXPECT_NE(std::string::npos, ai.second.find("DeviceID=\"0ABCD\"")) << ai.second;
    EXPECT_NE(std::string::npos, ai.second.find("-BlockSize=512")) << ai.second;
}

// SG1 grows from 0ABCD to two members through CIM and to three through the library. Each change is
// read from the other side, so a stale copy kept by either would fail the test.
TEST_F(SanAcceptance, ClientAndLibraryChangeOneSan) {
    symsim_test::TempDir home;
    symsim_test::Library lib(home.path());
    // Points the library at the directory the server was started on; otherwise the two would not
    // work on one array.
    ASSERT_EQ(0, lib.set_dir(state.c_str())) << lib.last_error();
    SymStorGrpDevAdd_fn sgAdd = nullptr;
    lib.bind(sgAdd, "SymStorGrpDevAdd");
    // The plug-in holds a read session of the library meanwhile.
    symapi_session_t h = 0;
    // Opened before AddMembers, so the later check shows that a session already open sees the new
    // member without being reopened.
    ASSERT_EQ(0, symsim_test::initSession(lib, h));

    Array<CIMObjectPath> vols;
    vols.append(CIMObjectPath(String(volumeText("0ABCE"))));
    Array<CIMParamValue> in, outParams;
    in.append(CIMParamValue("Members", CIMValue(vols)));
    in.append(CIMParamValue("EMCSynchronousAction", CIMValue(Boolean(true))));
    in.append(CIMParamValue("MaskingGroup", CIMValue(CIMObjectPath(String(kGroup)))));
    CIMValue rv = client.invokeMethod(kEmc, CIMObjectPath(String(kService)), "AddMembers", in, outParams);
    EXPECT_EQ("0", rv.toString().str());
    EXPECT_EQ((std::vector<std::string>{"0ABCD", "0ABCE"}), groupDevices(lib, h));

    // A change through the library shows in the next enumeration.
    symapi_sg_dev_entry_t e{};
    std::strcpy(e.dev_name, "0ABCF");
    // A list of one entry that points at e, so e has to live until sgAdd returns.
    symapi_member_list_t devs{SYMAPI_REC_VERSION_65, 1, &e};
    ASSERT_EQ(0, sgAdd(h, kVmax, "SG1", nullptr, &devs, nullptr));
    Array<CIMObjectPath> members =
        client.associatorNames(kEmc, CIMObjectPath(String(kGroup)), "CIM_OrderedMemberOfCollection");
    // One seeded, one added through CIM and one through the library.
    EXPECT_EQ(3u, members.size());
    lib.SymExit(h, 0);
}

TEST_F(SanAcceptance, JobPollsAndScriptedResultsFromTheControlCommandLine) {
    OM_REQUIRE_SHARED_TEST_DATA(simtest::dtdDir());
    auto opts = ctl({"options", "jobPolls=2"});
    ASSERT_EQ(0, opts.first) << opts.second;
    EXPECT_EQ(2, json::parse(opts.second)["jobPolls"]);

    std::string answer = rawInvoke("AddMembers", {"0ABCE"});
    expectValid(answer, "AddMembers answer");
    CimXml::Response rs = CimXml::decodeResponse(answer, CimXml::Operation::InvokeMethod, "AddMembers");
    // 4096 says that a job was started, although the call asked for a synchronous action; its
    // reference is then the one output parameter.
    EXPECT_EQ("4096", rs.returnValue.toString().str());
    ASSERT_EQ(1u, rs.outParameters.size());
    ASSERT_EQ(CIMTYPE_REFERENCE, rs.outParameters[0].getValue().getType());
    const CIMObjectPath job = rs.outParameters[0].getValue().getReference(0);
    // With jobPolls=2 the first read still shows 2 and the second shows 17,2. The order of the two
    // values is therefore the order of the polls.
    for (const char* expected : {"2", "17,2"}) {
        std::string polled = rawGet(job);
        expectValid(polled, std::string("job at ") + expected);
        CIMInstance j = CimXml::decodeResponse(polled, CimXml::Operation::GetInstance, "GetInstance").instances[0];
        EXPECT_EQ(expected, j.getProperty(j.findProperty("OperationalStatus")).getValue().toString().str());
    }
    // Reads the state directory from a separate process, so the finished job must have stored the
    // new member where others can see it.
    auto show = tool({SYMSIM_TOOL, "--dir", state, "show", kVmax, "SG1"});
    EXPECT_NE(std::string::npos, show.second.find("0ABCE")) << show.second;

    struct Case {
        std::vector<std::string> script;
        const char* returnValue;
        CIMType returnType;
        int jobType;  // -1: no Job parameter
    };
    // The rows give a job that is gone, a Job of type string, 4096 with no Job at all, and a
    // return value that is a string instead of a number.
    const Case cases[] = {
        {{"job=vanish"}, "4096", CIMTYPE_UINT32, CIMTYPE_REFERENCE},
        {{"job=done", "job-param=string"}, "4096", CIMTYPE_UINT32, CIMTYPE_STRING},
        {{"return=4096"}, "4096", CIMTYPE_UINT32, -1},
        {{"return=Failed", "type=string"}, "Failed", CIMTYPE_STRING, -1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> cmd = {"result", "AddMembers"};
        cmd.insert(cmd.end(), c.script.begin(), c.script.end());
        // Queues one result, which the next AddMembers uses up, so each queueing must be followed
        // by exactly one call.
        auto queued = ctl(cmd);
        ASSERT_EQ(0, queued.first) << queued.second;
        Array<CIMParamValue> in, outParams;
        CIMValue rv = client.invokeMethod(kEmc, CIMObjectPath(String(kService)), "AddMembers", in, outParams);
        EXPECT_EQ(c.returnValue, rv.toString().str()) << c.script[0];
        EXPECT_EQ(c.returnType, rv.getType()) << c.script[0];
        if (c.jobType < 0) {
            EXPECT_EQ(0u, outParams.size()) << c.script[0];
            continue;
        }
        ASSERT_EQ(1u, outParams.size()) << c.script[0];
        EXPECT_EQ(c.jobType, outParams[0].getValue().getType()) << c.script[0];
        if (c.jobType == CIMTYPE_REFERENCE) {  // vanish after 0 polls: gone at once
            EXPECT_THROW(client.getInstance(kEmc, outParams[0].getValue().getReference(0)), CIMException);
        }
    }
    // Four results were queued and four calls made, so a leftover would mean that some call was
    // not answered from its script.
    auto left = ctl({"results"});
    EXPECT_EQ(0u, json::parse(left.second)["results"].size()) << left.second;
}

}  // namespace

}  // namespace san_acceptance_test
