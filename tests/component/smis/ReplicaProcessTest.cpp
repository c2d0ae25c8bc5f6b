// The replica model as a new user meets it: `smis-sim` as a process, a
// CreateReplica on root/tpd from the project's CIM client, `smis-sim ctl
// show` listing the target, the relation and the contents, `ctl write` and
// `ctl sync-state` changing them, a scripted ending that undoes a call, and
// wbemcli walking from the source over
// CIM_StorageSynchronized to the target.
#include "SimHarness.h"
#include "ToolRun.h"

#include <cim/CIMClient.h>
#include <nlohmann/json.hpp>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace replica_process_test {

using namespace Pegasus;

namespace fs = std::filesystem;

namespace {

const char* kUser = "wbem";
const char* kPassword = "Secret77";  // URL-safe: wbemcli takes it in the URL
const CIMNamespaceName kTpd("root/tpd");
// Holds class and keys but no namespace, so the same text serves CIM calls, which pass kTpd
// separately, and the wbemcli URL, which puts the namespace in front.
const char* kSource =
    "TPD_StorageVolume.CreationClassName=\"TPD_StorageVolume\",DeviceID=\"60002AC0000000000000006500001234\","
    "SystemCreationClassName=\"TPD_StorageSystem\",SystemName=\"3PAR-1400123\"";
const char* kService =
    "TPD_StorageConfigurationService.CreationClassName=\"TPD_StorageConfigurationService\","
    "Name=\"StorageConfigurationService\",SystemCreationClassName=\"TPD_StorageSystem\",SystemName=\"3PAR-1400123\"";

// Runs one simulator process per test, so state changed by one test cannot reach the next. The CIM
// client talks to it on `port`, and the ctl commands on `adminPort`.
class ReplicaProcess : public ::testing::Test {
protected:
    void SetUp() override {
        // The password file must exist before the program starts, since its path is on the command
        // line. Both port numbers are then learned from the port file, so no fixed port is needed.
        std::ofstream(dir.file("pw")) << kPassword << "\n";
        const fs::path ports = dir.file("ports");
        pid = simtest::startProgram({SMIS_SIM_BIN, "--user", kUser, "--password-file", dir.file("pw"), "--fixtures",
                                     simtest::fixturesDir(), "--admin-port", "0", "--port-file", ports.string()},
                                    out("smis-sim"));
        simtest::readPorts(ports.string(), port, adminPort);
        // If no port was learned, the failure message carries the simulator's own output, which is
        // where a start-up error would be found.
        ASSERT_GT(port, 0) << simtest::readFile(out("smis-sim"));
        client.connect("127.0.0.1", port, kUser, kPassword);
        // Milliseconds, so a call that gets no answer fails after ten seconds.
        client.setTimeout(10000);
    }
    void TearDown() override { simtest::stopProgram(pid); }
    std::string out(const std::string& what) { return dir.file(what + ".out"); }
    // Gives the exit code and the output text. All runs share one output file, so the text is read
    // back at once, before another run can replace it.
    std::pair<int, std::string> tool(std::vector<std::string> args) {
        int rc = simtest::runTool(args, out("tool"));
        return {rc, simtest::readFile(out("tool"))};
    }
    std::pair<int, std::string> ctl(std::vector<std::string> cmd) {
        // The connection options go between "ctl" and the command, so callers pass just the
        // command and its own arguments.
        std::vector<std::string> args = {SMIS_SIM_BIN, "ctl", "--admin-port", std::to_string(adminPort), "--user",
                                         kUser, "--password", kPassword};
        args.insert(args.end(), cmd.begin(), cmd.end());
        return tool(args);
    }

    simtest::TempDir dir;
    pid_t pid = -1;
    int port = 0, adminPort = 0;
    CIMClient client;
};

TEST_F(ReplicaProcess, SnapshotMadeByAClientShowsInCtlAndWbemcli) {
    Array<CIMParamValue> in, outParams;
    in.append(CIMParamValue("ElementName", CIMValue(String("vv101.snap2")), true));
    in.append(CIMParamValue("CopyType", CIMValue(Uint16(4)), true));
    in.append(CIMParamValue("SourceElement", CIMValue(CIMObjectPath(String(kSource))), true));
    const CIMValue rv = client.invokeMethod(kTpd, CIMObjectPath(String(kService)), "CreateReplica", in, outParams);
    // Starts off zero so that the success checked below has to come from the answer.
    Uint32 code = 1;
    rv.get(code);
    ASSERT_EQ(0u, code);
    // A single output parameter means the target came back without a job, which also makes it
    // sound to read index 0 without checking its name.
    ASSERT_EQ(1u, outParams.size());
    CIMObjectPath target;
    outParams[0].getValue().get(target);
    const CIMInstance made = client.getInstance(kTpd, target);
    // The new volume's Name is the identifier that ctl show, ctl sync-state and wbemcli use for it
    // below.
    String wwn;
    made.getProperty(made.findProperty("Name")).getValue().get(wwn);

    // The source is overwritten after the copy was made. The target must still show the old
    // content, ending in "@0", while "monday" appears for the source.
    ASSERT_EQ(0, ctl({"write", "root/tpd", "60002AC0000000000000006500001234", "monday"}).first);
    auto shown = ctl({"show", "root/tpd"});
    ASSERT_EQ(0, shown.first) << shown.second;
    EXPECT_NE(std::string::npos, shown.second.find("volume " + wwn.str() + " name=" + wwn.str() + " pool=FC_r5 content=60002AC0000000000000006500001234@0"))
        << "the target took the source's content of its moment\n" << shown.second;
    EXPECT_NE(std::string::npos, shown.second.find("content=monday")) << shown.second;
    EXPECT_NE(std::string::npos,
              shown.second.find("relation 60002AC0000000000000006500001234 -> " + wwn.str() +
                                " class=TPD_StorageSynchronized copyType=4 syncType=7 syncState=6"))
        << shown.second;

    // Moves the relation from state 6, seen just above, to 12. The source is named here by "vv101"
    // instead of its long identifier, so both ways of naming a volume are exercised.
    ASSERT_EQ(0, ctl({"sync-state", "root/tpd", "vv101", wwn.str(), "12"}).first);
    auto json = ctl({"show", "root/tpd", "--json"});
    ASSERT_EQ(0, json.first) << json.second;
    EXPECT_NE(std::string::npos, json.second.find("\"syncState\":\"12\"")) << json.second;
    // An unknown volume gives exit code 1, as distinct from the 2 that the other test expects for
    // wrong usage.
    EXPECT_EQ(1, ctl({"sync-state", "root/tpd", "vv101", "no-such-volume", "6"}).first);

    // A scripted ending lets the handler act and then undoes the call.
    auto opts = ctl({"options", "copyPolls=3"});
    EXPECT_NE(std::string::npos, opts.second.find("\"copyPolls\":3")) << opts.second;
    ASSERT_EQ(0, ctl({"result", "CreateReplica", "handler=yes", "job=killed", "polls=1"}).first);
    // Emptied so that the search by name below sees only what the second call returned.
    outParams.clear();
    const CIMValue queued = client.invokeMethod(kTpd, CIMObjectPath(String(kService)), "CreateReplica", in, outParams);
    queued.get(code);
    // 4096 is the answer of a call that goes on as a job: the outcome has to be read from the job
    // instance, not from this code.
    ASSERT_EQ(4096u, code);
    CIMObjectPath job, undone;
    for (const auto& p : outParams) {
        if (p.getParameterName() == "Job") p.getValue().get(job);
        if (p.getParameterName() == "TargetElement") p.getValue().get(undone);
    }
    // With polls=1 a single read of the job is enough to find it ended; 9 is the JobState for
    // killed.
    const CIMInstance ended = client.getInstance(kTpd, job);
    Uint16 jobState = 0;
    ended.getProperty(ended.findProperty("JobState")).getValue().get(jobState);
    EXPECT_EQ(9, jobState);
    // Compared with the listing taken after sync-state and before the killed call: a leftover
    // volume or relation would make the text longer.
    EXPECT_EQ(json.second.size(), ctl({"show", "root/tpd", "--json"}).second.size()) << "nothing left of the call";

    // Everything above has already been checked by now, so a machine without wbemcli loses only
    // the association walk.
    if (!simtest::toolPresent("wbemcli")) GTEST_SKIP() << "wbemcli (sblim-wbemcli) is absent";
    const std::string base =
        "http://" + std::string(kUser) + ":" + kPassword + "@127.0.0.1:" + std::to_string(port) + "/root/tpd:";
    // Asks by the CIM_ class although the relation is a TPD_StorageSynchronized, so the walk finds
    // the target only if subclasses are matched too.
    auto ai = tool({"wbemcli", "ai", "-nl", "-ac", "CIM_StorageSynchronized", base + kSource});
    ASSERT_EQ(0, ai.first) << ai.second;
    EXPECT_NE(std::string::npos, ai.second.find(wwn.str())) << ai.second;
}

TEST_F(ReplicaProcess, FaultAtCheckpointAndRollbackThroughCtl) {
    ASSERT_EQ(0, ctl({"checkpoint"}).first);
    // The reference text for the rollback, taken before the write and the option change that the
    // rollback must undo.
    const std::string shown = ctl({"show", "root/tpd"}).second;
    ASSERT_EQ(0, ctl({"write", "root/tpd", "60002AC0000000000000006500001234", "monday"}).first);
    ASSERT_EQ(0, ctl({"options", "copyPolls=3"}).first);
    // Counts matching operations: the first GetInstance passes and the second fails with CIM
    // status 6, CIM_ERR_NOT_FOUND, although the volume exists.
    ASSERT_EQ(0, ctl({"fault-at", "2", "cim=6", "operation=GetInstance"}).first);
    EXPECT_EQ("cim=6", nlohmann::json::parse(ctl({"faults"}).second)["cimError"][0]["fault"]);
    EXPECT_NO_THROW(client.getInstance(kTpd, CIMObjectPath(String(kSource))));
    try {
        client.getInstance(kTpd, CIMObjectPath(String(kSource)));
        // Without this a read that succeeds would slip through the try block unnoticed. It does
        // not end the test, so the log is still checked.
        ADD_FAILURE() << "the second read was answered";
    } catch (const CIMException& e) {
        EXPECT_EQ(CIM_ERR_NOT_FOUND, e.getCode());
    }
    auto log = nlohmann::json::parse(ctl({"log"}).second)["requests"];
    // Exactly the two reads: the ctl commands run since the checkpoint do not count as requests in
    // this log.
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ("", log[0]["fault"]);
    EXPECT_EQ("cim=6", log[1]["fault"]);

    ASSERT_EQ(0, ctl({"fault-at", "1", "drop"}).first);
    ASSERT_EQ(0, ctl({"fault-at", "2", "lost", "operation=DeleteInstance"}).first);
    // "lost" stands at index 1, behind "drop", so the list keeps the order of entry and the cim=6
    // fault, having fired, is gone from it.
    EXPECT_EQ("lost", nlohmann::json::parse(ctl({"faults"}).second)["cimError"][1]["fault"]);
    ASSERT_EQ(0, ctl({"rollback"}).first);
    EXPECT_EQ(shown, ctl({"show", "root/tpd"}).second);
    EXPECT_TRUE(nlohmann::json::parse(ctl({"faults"}).second)["cimError"].empty());
    EXPECT_TRUE(nlohmann::json::parse(ctl({"log"}).second)["requests"].empty());
    // Back to the value from before the checkpoint, not the 3 set after it.
    EXPECT_EQ(2, nlohmann::json::parse(ctl({"options"}).second)["copyPolls"]);
    // The pending "drop" was due on the very next request, so an answered read shows that the
    // rollback disarmed it and did not merely hide it from the list.
    EXPECT_NO_THROW(client.getInstance(kTpd, CIMObjectPath(String(kSource))));
    // A bad K or kind is a usage error.
    EXPECT_EQ(2, ctl({"fault-at", "0", "drop"}).first);
    // The accepted word is "lost", used above; a near miss must be refused rather than stored as a
    // fault that never fires.
    EXPECT_EQ(2, ctl({"fault-at", "1", "lose"}).first);
    EXPECT_EQ(2, ctl({"fault-at", "1", "http=200"}).first);
}

}  // namespace

}  // namespace replica_process_test
