// The volume words of "snaphost smis cmd" as a new user tries them: smis-sim
// runs as a process of its own with the shipped fixtures, a job file names
// it as providers "tpd" (root/tpd) and "ibm" (root/ibm), snaphost runs one
// command per call, and wbemcli, an independent CIM-XML client, reads what
// the commands left on the provider.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "SmisCmdFixture.h"

namespace {

using nlohmann::json;

const char kTpd[] = "3PAR-1400123";
const char kPool[] = "root/tpd:TPD_StoragePool.InstanceID=\"TPD:CPG:FC_r5\"";
using smiscmdtest::kIbmSvcCluster;
using smiscmdtest::ShownLine;

// Providers "tpd" (root/tpd) and "ibm" (root/ibm) of one smis-sim process.
class SmisVolumeCmdTest : public smiscmdtest::SmisCmdFixture {
protected:
    SmisVolumeCmdTest()
        : SmisCmdFixture({"smis-vol-cmd", "smis-vol-admin", "Vol-Sm1s-Pw", {{"tpd", "root/tpd"}, {"ibm", "root/ibm"}}}) {}

    // What wbemcli lists of the class (one property per line).
    std::string Instances(const std::string& ns, const std::string& cls) {
        const std::string out = m_dir.file("wbemcli.out");
        EXPECT_EQ(0, simtest::runTool({"wbemcli", "ei", "-nl", WbemUrl(ns) + cls}, out));
        return omtest::readFile(out);
    }
};

TEST_F(SmisVolumeCmdTest, CreatesAThinVolumeAndDeletesIt) {
    // The shell quotes the pool path; snaphost gets it whole.
    omtest::Result r = Smis(std::string("createvol ") + kTpd + " c1 '" + kPool + "' 1073741824 null 1 --provider tpd");
    ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
    std::istringstream lines(r.out);
    std::string result, path;
    std::getline(lines, result);
    std::getline(lines, path);
    EXPECT_EQ("result 0", result);
    ASSERT_NE(std::string::npos, path.find("TPD_StorageVolume")) << r.out;
    const auto calls = m_smis.MethodCalls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("CreateOrModifyElementFromStoragePool", calls[0]["operation"]);

    if (simtest::toolPresent("wbemcli")) {
        const std::string volumes = Instances("root/tpd", "TPD_StorageVolume");
        EXPECT_NE(std::string::npos, volumes.find("-ElementName=\"c1\"")) << volumes;
        EXPECT_NE(std::string::npos, volumes.find("-ThinlyProvisioned=TRUE")) << volumes;
        EXPECT_NE(std::string::npos, volumes.find("-NumberOfBlocks=2097152")) << volumes;
    }

    r = Smis(std::string("delvol ") + kTpd + " '" + path + "' --provider tpd");
    EXPECT_EQ(0, r.rc) << r.out << r.err;
    EXPECT_EQ("result 0\n", r.out);
    // Gone: a second deletion by path is not found, nothing sent; the
    // volume's class lists no c1.
    m_smis.ClearLog();
    r = Smis(std::string("delvol ") + kTpd + " '" + path + "' --provider tpd");
    EXPECT_EQ("result 650008\n", r.out);
    EXPECT_TRUE(m_smis.MethodCalls().empty());
    if (simtest::toolPresent("wbemcli")) {
        EXPECT_EQ(std::string::npos, Instances("root/tpd", "TPD_StorageVolume").find("-ElementName=\"c1\""));
    }
}

// A creation answered with a volume the provider showed before the request
// (another name, another pool) made none: refused, saying so, and that
// volume is neither printed as the new one nor changed.
TEST_F(SmisVolumeCmdTest, ACreationAnsweredWithAnEarlierVolumeMadeNone) {
    const std::string earlier =
        "root/tpd:TPD_StorageVolume.CreationClassName=\"TPD_StorageVolume\",DeviceID=\"60002AC0000000000000006600001234\","
        "SystemCreationClassName=\"TPD_StorageSystem\",SystemName=\"3PAR-1400123\"";
    std::string out;
    ASSERT_EQ(0, m_smis.Ctl({"result", "CreateOrModifyElementFromStoragePool", "return=0",
                             "out=TheElement:reference:" + earlier},
                            out))
        << out;
    const std::string shown = Show("root/tpd");
    const omtest::Result r =
        Smis(std::string("createvol ") + kTpd + " c9 '" + kPool + "' 1073741824 null 1 --provider tpd");
    EXPECT_EQ("result 1\n", r.out) << r.err << Log();
    EXPECT_NE(std::string::npos, r.err.find("the provider showed it before the request: no new volume")) << r.err;
    EXPECT_EQ(shown, Show("root/tpd"));
}

// A creation whose answer is lost may have made the volume: the command
// fails and says so, names the request, and names the volume of the
// name it sent when the provider shows one (lost after the work), which is
// left on the array; a creation dropped before the work finds none.
TEST_F(SmisVolumeCmdTest, ALostCreationAnswerNamesTheVolumeItMayHaveMade) {
    const struct Case {
        const char* kind;
        const char* name;
        bool made;
    } cases[] = {{"lost", "lost1", true}, {"drop", "lost2", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::string out;
        ASSERT_EQ(0, m_smis.Ctl({"fault-at", "1", c.kind, "operation=CreateOrModifyElementFromStoragePool"}, out)) << out;
        m_smis.ClearLog();
        omtest::Result r = Smis(std::string("createvol ") + kTpd + " " + c.name + " '" + kPool +
                                "' 1073741824 null 1 --provider tpd");
        EXPECT_EQ("result 1\n", r.out) << r.err << Log();
        EXPECT_NE(std::string::npos, r.err.find("a request to the SMI-S provider got no answer: "
                                                "CreateOrModifyElementFromStoragePool on "))
            << r.err;
        EXPECT_NE(std::string::npos, r.err.find("the provider may have carried it out")) << r.err;
        if (c.made) {
            EXPECT_NE(std::string::npos, r.err.find(std::string("a volume named '") + c.name + "' is on the array now"))
                << r.err;
            EXPECT_NE(std::string::npos, r.err.find("TPD_StorageVolume.")) << r.err;
        } else {
            EXPECT_NE(std::string::npos, r.err.find(std::string("no volume named '") + c.name + "' is on the array"))
                << r.err;
        }
        // One request that changes the provider, nothing sent after it.
        EXPECT_EQ(1u, m_smis.MethodCalls().size());
        if (simtest::toolPresent("wbemcli")) {
            EXPECT_EQ(c.made, Instances("root/tpd", "TPD_StorageVolume").find(std::string("-ElementName=\"") + c.name +
                                                                              "\"") != std::string::npos);
        }
        // Run again: the volume the first run made is named and none made
        // twice; where it made none, the volume is made now.
        m_smis.ClearLog();
        r = Smis(std::string("createvol ") + kTpd + " " + c.name + " '" + kPool + "' 1073741824 null 1 --provider tpd");
        EXPECT_EQ(c.made ? "result 1" : "result 0", r.out.substr(0, 8)) << r.out << r.err;
        EXPECT_EQ(c.made ? 0u : 1u, m_smis.MethodCalls().size());
        if (c.made) {
            EXPECT_NE(std::string::npos, r.err.find(std::string("not sent: the system already shows a volume named '") +
                                                    c.name + "': root/tpd:TPD_StorageVolume."))
                << r.err;
        }
    }
}

// A volume like an IBM SVC source, as a host plans and makes it: the
// planned list printed one entry a line, then fed to createvol.
TEST_F(SmisVolumeCmdTest, PlansAVolumeLikeAnIbmSvcSourceAndCreatesIt) {
    omtest::Result r = Smis(std::string("CreateStorageVolParams ") + kIbmSvcCluster +
                            " t1 null 5 60050768018106A4A800000000000030 --provider ibm");
    ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
    std::istringstream lines(r.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ("result 0", line);
    std::vector<std::string> entries;
    while (std::getline(lines, line)) entries.push_back(line);
    ASSERT_EQ(8u, entries.size()) << r.out;
    EXPECT_EQ("1073741824", entries[3]);
    EXPECT_NE(std::string::npos, entries[4].find("Standard")) << entries[4];
    EXPECT_EQ("5", entries[5]);
    std::string args;
    for (const std::string& e : entries) args += " '" + e + "'";
    r = Smis("createvol" + args + " --provider ibm");
    ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
    EXPECT_EQ(0u, r.out.rfind("result 0\n", 0)) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("IBMTSSVC_StorageVolume")) << r.out;
}

// A resync of a fractured IBM SVC pair answered by a job: the job is read
// under the connection's rule (an HTTP 503 once is read again and the run
// ends as a clean one; a CIM error on the read fails the command with that
// cause); a job that vanished without the work reads back the relation still
// fractured: a failure, never success.
TEST_F(SmisVolumeCmdTest, AResyncJobIsReadUnderTheRuleAndReadBackFromTheRelation) {
    const std::string v10 = "60050768018106A4A800000000000010", v11 = "60050768018106A4A800000000000011";
    const struct Case {
        const char* what;
        std::vector<std::string> result;
        std::vector<std::string> fault;  // empty: none
        const char* answer;
        const char* err;  // part of the error output ("" none asked)
    } cases[] = {
        {"job vanished, nothing done", {"result", "ModifySynchronization", "job=vanish", "polls=1"}, {}, "result 10\n",
         ""},
        {"job read: CIM error 1",
         {"result", "ModifySynchronization", "handler=yes", "job=done", "polls=2"},
         {"fault-at", "1", "cim=1", "operation=GetInstance", "class=IBMTSSVC_ConcreteJob"},
         "result 1\n",
         "CIM error 1"},
        {"job read: HTTP 503 once",
         {"result", "ModifySynchronization", "handler=yes", "job=done", "polls=2"},
         {"fault-at", "1", "http=503", "operation=GetInstance", "class=IBMTSSVC_ConcreteJob"},
         "result 0\n",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        ASSERT_EQ(0, m_smis.Ctl({"sync-state", "root/ibm", v10, v11, "13"}, out)) << out;
        ASSERT_EQ(0, m_smis.Ctl(c.result, out)) << out;
        if (!c.fault.empty()) {
            ASSERT_EQ(0, m_smis.Ctl(c.fault, out)) << out;
        }
        m_smis.ClearLog();
        const omtest::Result r = Smis(std::string("modsync ") + kIbmSvcCluster + " 4 " + v10 + " " + v11 + " --provider ibm");
        EXPECT_EQ(c.answer, r.out) << r.err << Log();
        EXPECT_NE(std::string::npos, r.err.find(c.err)) << r.err;
        EXPECT_EQ(1u, m_smis.MethodCalls().size());
        ASSERT_EQ(0, m_smis.Ctl({"results-clear"}, out)) << out;
    }
}

// The error output of a failed command always holds its closing cause: a
// job watch's tries are progress, not errors, so a job that never ends is
// said to have not ended; a long line keeps its end, where the provider's
// words are.
TEST_F(SmisVolumeCmdTest, TheScreenHoldsTheClosingCauseOfAJob) {
    const std::string v10 = "60050768018106A4A800000000000010", v11 = "60050768018106A4A800000000000011";
    const std::string words = std::string(700, 'w') + "_the_pool_is_gone";
    const struct Case {
        const char* what;
        std::vector<std::string> result;
        const char* answer;
        std::string err;  // part of the error output
    } cases[] = {
        {"a job that never ends", {"result", "ModifySynchronization", "job=never", "polls=0"}, "result 650013\n",
         "did not end within its watch (state 4, Running)"},
        {"a failed job with long words",
         {"result", "ModifySynchronization", "job=failed", "polls=1", "error-code=33", "error-description=" + words},
         "result 10\n", words + " (error code 33)"},
        // Completed by its JobState, failed by its status: a failure.
        {"a job completed with an error status",
         {"result", "ModifySynchronization", "job=completedError", "polls=1", "error-code=5",
          "error-description=volume offline: copy not started"},
         "result 10\n", "with an error status (OperationalStatus 17,6, ErrorCode 5): volume offline: copy not started"},
        // Every question answered: the heading says the outcome is unknown.
        {"a 4096 naming no job", {"result", "ModifySynchronization", "return=4096"}, "result 1\n",
         "the outcome of a request to the SMI-S provider is unknown: "},
        {"a job that vanished after the provider acted on a pair already so",
         {"result", "ModifySynchronization", "handler=yes", "job=vanish", "polls=1"}, "result 10\n",
         "the outcome of a request to the SMI-S provider is unknown: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        const bool already = std::string(c.what).find("already so") != std::string::npos;
        ASSERT_EQ(0, m_smis.Ctl({"sync-state", "root/ibm", v10, v11, already ? "6" : "13"}, out)) << out;
        ASSERT_EQ(0, m_smis.Ctl(c.result, out)) << out;
        const omtest::Result r = Smis(std::string("modsync ") + kIbmSvcCluster + " 4 " + v10 + " " + v11 + " --provider ibm");
        EXPECT_EQ(c.answer, r.out) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.err)) << r.err;
        EXPECT_EQ(std::string::npos, r.err.find("a question to the SMI-S provider failed")) << r.err;
        EXPECT_EQ(std::string::npos, r.err.find("SMIS::WatchJob: Try ")) << r.err;
        ASSERT_EQ(0, m_smis.Ctl({"results-clear"}, out)) << out;
    }
    // More error lines than the screen holds (a retried read of the job
    // every other read): the closing cause is still shown.
    std::string out;
    ASSERT_EQ(0, m_smis.Ctl({"sync-state", "root/ibm", v10, v11, "13"}, out)) << out;
    ASSERT_EQ(0, m_smis.Ctl(cases[0].result, out)) << out;
    for (int k = 1; k <= 40; k += 2)
        ASSERT_EQ(0, m_smis.Ctl({"fault-at", std::to_string(k), "http=503", "operation=GetInstance",
                                 "class=IBMTSSVC_ConcreteJob"},
                                out))
            << out;
    const omtest::Result r = Smis(std::string("modsync ") + kIbmSvcCluster + " 4 " + v10 + " " + v11 + " --provider ibm");
    EXPECT_EQ("result 650013\n", r.out) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("more in the host log")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("did not end within its watch (state 4, Running)")) << r.err;
    ASSERT_EQ(0, m_smis.Ctl({"results-clear"}, out)) << out;
    ASSERT_EQ(0, m_smis.Ctl({"faults-clear"}, out)) << out;
}

// A job the provider holds at a JobState that is no end (0, 1, Service 11,
// a vendor's 32768) is a watch that gives up: 650013 with the job, its last
// state and how long it was watched, never the state as the result (a job
// at 0 was read as done). The words that delete a volume and change a pair
// keep the volume and the pair as they were.
TEST_F(SmisVolumeCmdTest, AJobThatNeverReachesAnEndIsAFailureOfItsOwnWhateverItsState) {
    const std::string v10 = "60050768018106A4A800000000000010", v11 = "60050768018106A4A800000000000011",
                      v31 = "60050768018106A4A800000000000031";
    const struct Word {
        const char* method;
        std::string command;
    } words[] = {
        {"ReturnToStoragePool", std::string("delvol ") + kIbmSvcCluster + " " + v31 + " --provider ibm"},
        {"ModifySynchronization", std::string("modsync ") + kIbmSvcCluster + " 4 " + v10 + " " + v11 + " --provider ibm"},
    };
    std::string out;
    ASSERT_EQ(0, m_smis.Ctl({"sync-state", "root/ibm", v10, v11, "13"}, out)) << out;
    const std::string before = Show("root/ibm");
    for (const Word& w : words) {
        for (int state : {0, 1, 11, 32768}) {
            SCOPED_TRACE(std::string(w.method) + " at JobState " + std::to_string(state));
            ASSERT_EQ(0, m_smis.Ctl({"result", w.method, "handler=yes", "job=never", "acts=no",
                                     "state=" + std::to_string(state)},
                                    out))
                << out;
            const omtest::Result r = Smis(w.command);
            EXPECT_EQ("result 650013\n", r.out) << r.err << Log();
            const std::string name = state == 11 ? "Service" : std::to_string(state) + ": Unknown state";
            EXPECT_NE(std::string::npos, r.err.find("did not end within its watch (state " + std::to_string(state) +
                                                    ", " + name + "): watched "))
                << r.err;
            EXPECT_NE(std::string::npos, r.err.find("SMISSIM-JOB-")) << r.err;  // the job named
            EXPECT_EQ(before, Show("root/ibm"));
            ASSERT_EQ(0, m_smis.Ctl({"results-clear"}, out)) << out;
        }
    }
}

TEST_F(SmisVolumeCmdTest, DetachesAnIbmSvcPair) {
    omtest::Result r = Smis(std::string("detachvol ") + kIbmSvcCluster +
                            " 60050768018106A4A800000000000010 60050768018106A4A800000000000011 --provider ibm --json");
    ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
    EXPECT_EQ(0, json::parse(r.out)["result"]);
    const auto calls = m_smis.MethodCalls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("ModifySynchronization", calls[0]["operation"]);
    if (simtest::toolPresent("wbemcli")) {
        EXPECT_EQ(std::string::npos, Instances("root/ibm", "IBMTSSVC_LocalStorageSynchronized").find("SyncState"));
        EXPECT_NE(std::string::npos, Instances("root/ibm", "IBMTSSVC_StorageVolume").find("vdisk17"));
    }
    // Nothing left to detach (run again, as after an unknown outcome): the
    // relation is read first, the pair is detached already, nothing sent.
    r = Smis(std::string("detachvol ") + kIbmSvcCluster +
             " 60050768018106A4A800000000000010 60050768018106A4A800000000000011 --provider ibm");
    EXPECT_EQ("result 0\n", r.out);
    EXPECT_EQ(1u, m_smis.MethodCalls().size()) << "nothing sent again";
}

TEST_F(SmisVolumeCmdTest, ChecksCopySupportPreparesAndCreatesAnIbmSvcReplica) {
    omtest::Result r = Smis(std::string("chkcopysup ") + kIbmSvcCluster + " 4 --provider ibm");
    ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
    EXPECT_EQ("result 0\n", r.out);

    r = Smis(std::string("PrepareCreateReplica ") + kIbmSvcCluster + " rep1 4 60050768018106A4A800000000000010 --provider ibm");
    ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
    std::istringstream lines(r.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ("result 0", line);
    std::vector<std::string> entries;
    while (std::getline(lines, line)) entries.push_back(line);
    ASSERT_EQ(6u, entries.size()) << r.out;
    EXPECT_EQ("rep1", entries[1]);

    std::string cmd = "CreateReplica";
    for (const std::string& e : entries) cmd += " '" + e + "'";
    r = Smis(cmd + " --provider ibm");
    ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
    EXPECT_EQ(0u, r.out.rfind("result 0\n", 0)) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("IBMTSSVC_StorageVolume")) << "the target";
    const auto calls = m_smis.MethodCalls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("CreateReplica", calls[0]["operation"]);
    if (simtest::toolPresent("wbemcli")) {
        EXPECT_NE(std::string::npos, Instances("root/ibm", "IBMTSSVC_StorageVolume").find("rep1"));
    }
}

// A replica whose creation job can not be read (its answer lost, the login
// refused) may be made: the command fails, says so with the job's read and
// names the new target the provider gave (left on the array); nothing is
// sent after the failed read.
TEST_F(SmisVolumeCmdTest, AReplicaWhoseJobCanNotBeReadNamesItsTarget) {
    std::string out;
    ASSERT_EQ(0, m_smis.Ctl({"options", "jobPolls=2"}, out)) << out;
    // A job read answering "not found" is a vanished job: the target the
    // provider named is there, but its relation still being made (SyncState
    // 2: the job runs on) shows no outcome.
    const struct {
        const char* kind;
        const char* says;   // part of the closing line
        const char* names;  // how it names the new target
    } cases[] = {{"lost", "a question to the SMI-S provider failed: the job ", "of the new target root/ibm:IBMTSSVC_StorageVolume."},
                 {"http=401", "(HTTP 401): the job ", "of the new target root/ibm:IBMTSSVC_StorageVolume."},
                 {"cim=6", "shows SyncState 2, still being made: outcome unknown", "root/ibm:IBMTSSVC_StorageVolume."}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string name = "jobrep" + std::to_string(++n);
        omtest::Result r = Smis(std::string("PrepareCreateReplica ") + kIbmSvcCluster + " " + name +
                                " 4 60050768018106A4A800000000000010 --provider ibm");
        ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
        std::string cmd = "CreateReplica";
        std::istringstream lines(r.out);
        std::string line;
        std::getline(lines, line);
        while (std::getline(lines, line)) cmd += " '" + line + "'";
        ASSERT_EQ(0, m_smis.Ctl({"fault-at", "1", c.kind, "operation=GetInstance", "class=IBMTSSVC_ConcreteJob"}, out))
            << out;
        m_smis.ClearLog();
        r = Smis(cmd + " --provider ibm");
        EXPECT_EQ(0u, r.out.rfind("result 1\n", 0)) << r.out << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.says)) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.names)) << r.err;
        if (std::string(c.kind) != "cim=6") {
            EXPECT_NE(std::string::npos, r.err.find("the provider may have carried it out")) << r.err;
        }
        const auto calls = m_smis.MethodCalls();
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ("CreateReplica", calls[0]["operation"]);
        if (simtest::toolPresent("wbemcli")) {
            EXPECT_NE(std::string::npos, Instances("root/ibm", "IBMTSSVC_StorageVolume").find(name));
        }
        ASSERT_EQ(0, m_smis.Ctl({"faults-clear"}, out)) << out;
    }
}

// The clone road of a host on IBM SVC: a volume like the source made by
// createvol, attached to the source by the two UUIDs; the provider then
// shows the pair. A new volume under the target's path (ctl recreate) has
// another Name and no relation.
TEST_F(SmisVolumeCmdTest, AttachesANewVolumeAsAnIbmSvcClone) {
    const std::string source = "60050768018106A4A800000000000030";
    omtest::Result r = Smis(std::string("CreateStorageVolParams ") + kIbmSvcCluster + " clone30 null 5 " + source + " --provider ibm");
    ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
    std::istringstream lines(r.out);
    std::string line, args;
    std::getline(lines, line);
    while (std::getline(lines, line)) args += " '" + line + "'";
    r = Smis("createvol" + args + " --provider ibm");
    ASSERT_EQ(0u, r.out.rfind("result 0\n", 0)) << r.out << r.err << Log();
    const std::string made = r.out.substr(std::string("result 0\n").size());
    const std::size_t id = made.find("DeviceID=\"");
    ASSERT_NE(std::string::npos, id) << made;
    const std::string device = made.substr(id + 10, made.find('"', id + 10) - id - 10);

    std::string shown;
    ASSERT_EQ(0, m_smis.Ctl({"show", "root/ibm"}, shown)) << shown;
    const std::string volume = ShownLine(shown, "volume " + device + " ");
    const std::size_t at = volume.find("name=");
    ASSERT_NE(std::string::npos, at) << shown;
    const std::string name = volume.substr(at + 5, volume.find(' ', at) - at - 5);

    // A job whose state cannot be read is no success: here the provider
    // did nothing, and the command says the job failed (10).
    std::string queued;
    ASSERT_EQ(0, m_smis.Ctl({"result", "AttachReplica", "job=noJobState", "polls=1"}, queued)) << queued;
    r = Smis(std::string("atmodrep ") + kIbmSvcCluster + " 5 " + source + " " + name + " --provider ibm");
    EXPECT_EQ("result 10\n", r.out) << r.err;
    ASSERT_EQ(0, m_smis.Ctl({"show", "root/ibm"}, shown)) << shown;
    EXPECT_EQ("", ShownLine(shown, "relation 30 -> " + device + " ")) << shown;

    m_smis.ClearLog();
    r = Smis(std::string("atmodrep ") + kIbmSvcCluster + " 5 " + source + " " + name + " --provider ibm");
    ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
    EXPECT_EQ(0u, r.out.rfind("result 0\n", 0)) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("IBMTSSVC_LocalStorageSynchronized")) << "the sync path: " << r.out;
    const auto calls = m_smis.MethodCalls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("AttachReplica", calls[0]["operation"]);
    ASSERT_EQ(0, m_smis.Ctl({"show", "root/ibm"}, shown)) << shown;
    const std::string relation = ShownLine(shown, "relation 30 -> " + device + " ");
    EXPECT_NE("", relation) << shown;

    // A detach whose job state cannot be read failed; the pair stays as it was.
    ASSERT_EQ(0, m_smis.Ctl({"result", "ModifySynchronization", "job=noJobState", "polls=1"}, queued)) << queued;
    r = Smis(std::string("modsync ") + kIbmSvcCluster + " 2 " + source + " " + name + " --provider ibm");
    EXPECT_EQ("result 10\n", r.out) << r.err;
    ASSERT_EQ(0, m_smis.Ctl({"show", "root/ibm"}, shown)) << shown;
    EXPECT_EQ(relation, ShownLine(shown, "relation 30 -> " + device + " ")) << shown;

    // The same again names the pair only by a whole Name: a part of it is no volume.
    r = Smis(std::string("atmodrep ") + kIbmSvcCluster + " 5 " + source + " " + name.substr(2) + " --provider ibm");
    EXPECT_EQ("result 650015\n", r.out);

    std::string renamed;
    ASSERT_EQ(0, m_smis.Ctl({"recreate", "root/ibm", device}, renamed)) << renamed;
    const std::string newName = json::parse(renamed)["name"];
    EXPECT_NE(name, newName);
    ASSERT_EQ(0, m_smis.Ctl({"show", "root/ibm"}, shown)) << shown;
    EXPECT_NE(std::string::npos, ShownLine(shown, "volume " + device + " ").find("name=" + newName + " ")) << shown;
    EXPECT_EQ("", ShownLine(shown, "relation 30 -> " + device + " ")) << shown;
}

// Provider "tpd" (root/tpd) holding a second 3PAR array, 3PAR-140012, whose
// Name is a part of the shipped array's.
class SmisTwoArrayVolumeCmdTest : public smiscmdtest::SmisCmdFixture {
protected:
    SmisTwoArrayVolumeCmdTest()
        : SmisCmdFixture({"smis-two-vol-cmd", "smis-two-vol-admin", "TwoVol-Sm1s-Pw", {{"tpd", "root/tpd"}}, "tpd",
                          {"systems/30-3par.json"}}) {}
};

TEST_F(SmisTwoArrayVolumeCmdTest, EachVolumeCommandActsOnTheArrayItNames) {
    const std::string second = "3PAR-140012";
    const std::string own = "60002AC0000000000000006500001234";    // of 3PAR-1400123
    const std::string other = "60002AC0000000000000007800004567";  // of 3PAR-140012
    omtest::Result r =
        Smis("createvol " + second + " c2 'root/tpd:TPD_StoragePool.InstanceID=\"TPD:CPG:FC_r6\"' 1073741824");
    ASSERT_EQ(0u, r.out.rfind("result 0\n", 0)) << r.out << r.err << Log();
    EXPECT_NE(std::string::npos, r.out.find("SystemName=\"3PAR-140012\"")) << r.out;
    ASSERT_EQ(1u, m_smis.MethodCalls().size());

    // Another array's volume, and a part of both arrays' names: nothing is sent.
    r = Smis("delvol " + second + " " + own);
    EXPECT_EQ("result 650008\n", r.out) << r.err;
    r = Smis("delvol 3PAR-14001 " + other);
    EXPECT_EQ("result 650015\n", r.out) << r.err;
    EXPECT_NE(std::string::npos, Log().find("System name [3PAR-14001] is ambiguous, it is part of [3PAR-1400123], [3PAR-140012]"));
    EXPECT_EQ(1u, m_smis.MethodCalls().size());
    std::string shown = Show("root/tpd");
    EXPECT_NE("", ShownLine(shown, "volume " + own + " ")) << shown;
    EXPECT_NE("", ShownLine(shown, "volume " + other + " ")) << shown;

    // The named array's own volume.
    r = Smis("delvol " + second + " " + other);
    EXPECT_EQ("result 0\n", r.out) << r.err << Log();
    const auto calls = m_smis.MethodCalls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("ReturnToStoragePool", calls[1]["operation"]);
    shown = Show("root/tpd");
    EXPECT_EQ("", ShownLine(shown, "volume " + other + " ")) << shown;
    EXPECT_NE("", ShownLine(shown, "volume " + own + " ")) << shown;
}

// A pool or volume of the other array, by path or by name, is never this
// array's: the not-found result, a line naming the path and the array,
// nothing sent, both arrays as they were.
TEST_F(SmisTwoArrayVolumeCmdTest, NoCommandTakesThePathOrPoolNameOfTheOtherArray) {
    const std::string otherPool = "root/tpd:TPD_StoragePool.InstanceID=\"TPD:CPG:FC_r6\"";
    const std::string other = "60002AC0000000000000007800004567";  // of 3PAR-140012
    const std::string otherPath = "root/tpd:TPD_StorageVolume.CreationClassName=\"TPD_StorageVolume\",DeviceID=\"" +
                                  other + "\",SystemCreationClassName=\"TPD_StorageSystem\",SystemName=\"3PAR-140012\"";
    const std::string before = Show("root/tpd");
    struct Case {
        std::string command;
        std::string result;  // the first line
        std::string line;    // a line of the log ("" = none)
    };
    const std::vector<Case> cases = {
        {"createvol 3PAR-1400123 c3 '" + otherPool + "' 1073741824", "result 650015",
         "does not belong to system [3PAR-1400123]"},
        {"delvol 3PAR-1400123 '" + otherPath + "'", "result 650008", "does not belong to system [3PAR-1400123]"},
        {"modsync 3PAR-1400123 2 60002AC0000000000000006500001234 '" + otherPath + "'", "result 650015",
         "does not belong to system [3PAR-1400123]"},
        {"CreateStorageVolParams 3PAR-1400123 newA FC_r6 1 60002AC0000000000000006700001234", "result 650015",
         "Class CIM_StoragePool: name FC_r6 not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const omtest::Result r = Smis(c.command);
        EXPECT_EQ(0u, r.out.rfind(c.result + "\n", 0)) << r.out << r.err;
        EXPECT_NE(std::string::npos, Log().find(c.line)) << Log();
    }
    EXPECT_TRUE(m_smis.MethodCalls().empty());
    EXPECT_EQ(before, Show("root/tpd"));
}

}  // namespace
