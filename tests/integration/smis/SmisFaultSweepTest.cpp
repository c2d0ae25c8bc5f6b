// The fault sweep (FaultSweep.h) of "snaphost smis run" operations on IBM
// SVC: one smis-sim process with the shipped fixtures and the IBM SVC
// masking scene, a snapshot prepared and created, then each operation swept
// from that state. The sweep's findings are listed; with
// OM_FAULT_SWEEP_STRICT=1 in the environment a finding fails the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FaultSweep.h"
#include "HostProcesses.h"
#include "SmisSimProcess.h"

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace smis_fault_sweep_test {

namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;

const char kUser[] = "sweep-admin";
const char kPassword[] = "Sweep-Sm1s-Pw-3";
const char kCluster[] = "0000020060C14A2C";
const char kIbmSource[] = "60050768018106A4A800000000000030";  // vdisk30

class SmisFaultSweep : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_dir.path().empty());
        const std::string san = m_dir.file("san");
        ASSERT_EQ(0, omtest::run(SYMSIM_BIN, "--dir " + san + " reset").rc);
        std::string error, out;
        ASSERT_TRUE(m_smis.Start(san, m_dir.path(), kUser, kPassword, error)) << error;
        ASSERT_EQ(0, m_smis.Ctl({"load", std::string(SMIS_FIXTURES_DIR) + "/masking/20-ibm-svc.json"}, out)) << out;
        m_dir.writePrivate("smis.pw", std::string(kPassword) + "\n");
        const json snap = {{"name", "db"},
                           {"smis",
                            {{"provider", "ibm"}, {"systemName", kCluster}, {"snapName", "db-copy"}, {"snapOp", 4},
                             {"sourceDev", kIbmSource}, {"deviceAccess", 2}}}};
        const json job = {
            {"hostConfigValues", {{"OMSOHost", {{"VirtualSleep", 1}, {"LogFile", m_dir.file("host.log")}}}}},
            {"host", {{"initiators", {{{"name", "10000000C9A1B2A1"}}, {{"name", "10000000C9A1B2A2"}}}}}},
            {"smisProviders",
             {{"ibm",
               {{"address", "127.0.0.1"}, {"port", m_smis.Port()}, {"namespace", "root/ibm"}, {"user", kUser},
                {"passwordFile", "smis.pw"}}}}},
            {"snapshots", json::array({snap})}};
        m_job = m_dir.write("job.json", job.dump(2));
        m_state = m_dir.file("job.state");
    }
    void TearDown() override { m_smis.Stop(); }

    // One "snaphost smis run OPS" on the job's state file, as the sweep judges it.
    faultsweep::RunOutcome Run(const Strings& ops) {
        Strings args = {"smis", "run"};
        args.insert(args.end(), ops.begin(), ops.end());
        args.insert(args.end(), {"--job", m_job, "--state", m_state, "--plugin", OMSO_PLUGIN, "--json"});
        const omtest::Result r = omtest::run(SNAPHOST_BIN, args);
        faultsweep::RunOutcome o;
        o.shown = r.out + r.err;
        const json j = json::parse(r.out, nullptr, false);
        if (!j.is_object() || !j.contains("snapshots")) {
            o.text = r.err;
            return o;
        }
        o.success = r.rc == 0;
        for (const auto& s : j["snapshots"])
            for (const auto& op : s["outcomes"]) {
                o.answer += (o.answer.empty() ? "" : "; ") + op.value("operation", "") + " " +
                            std::to_string(op.value("result", -1)) + " " + op.value("meaning", "");
                if (op.value("success", false)) continue;
                if (o.success || o.code == 0) {
                    o.code = op.value("lastError", 0);
                    o.text = op.value("lastErrorMsg", "");
                }
                o.success = false;
            }
        return o;
    }
    // Sweeps one operation from the provider's state now; lists the findings.
    faultsweep::SweepReport Sweep(const std::string& op) {
        const faultsweep::SweepReport report =
            faultsweep::Sweep(m_smis, {"root/ibm"}, [&] { return Run({op}); }, {m_state});
        std::cout << report.Text(op);
        EXPECT_TRUE(report.problem.empty()) << report.problem << "\n" << report.clean.shown;
        EXPECT_GT(report.requests, 0);
        EXPECT_GT(report.runs, 0);
        const char* strict = std::getenv("OM_FAULT_SWEEP_STRICT");
        if (strict && std::string(strict) == "1") {
            EXPECT_TRUE(report.findings.empty()) << report.Text(op);
        }
        return report;
    }

    omtest::TempDir m_dir{"smis-sweep"};
    accesstest::SmisSimProcess m_smis;
    std::string m_job, m_state;
};

// A created snapshot mapped and deleted, each swept from the same start;
// then, mapped, unmapped and asked whether it is mapped: a run that fails
// says why, and one that succeeds answers and leaves what the clean run did.
TEST_F(SmisFaultSweep, MapUnmapAndDeleteOfASnapshotOnIbmSvc) {
    ASSERT_TRUE(Run({"PrepareSnap"}).success);
    ASSERT_TRUE(Run({"SnapCreate"}).success);
    const struct {
        const char* prepare;  // run once before the sweeps of the ops
        Strings ops;
    } stages[] = {{nullptr, {"MapSnap", "SnapDelete"}}, {"MapSnap", {"UnmapSnap", "IsSnapMapped"}}};
    for (const auto& stage : stages) {
        if (stage.prepare) {
            ASSERT_TRUE(Run({stage.prepare}).success) << stage.prepare;
        }
        std::string before;
        ASSERT_EQ(0, m_smis.Ctl({"show", "root/ibm"}, before));
        for (const std::string& op : stage.ops) {
            SCOPED_TRACE(op);
            Sweep(op);
            // The sweep leaves the provider as it found it.
            std::string after;
            ASSERT_EQ(0, m_smis.Ctl({"show", "root/ibm"}, after));
            EXPECT_EQ(before, after);
        }
    }
}

}  // namespace

}  // namespace smis_fault_sweep_test
