// The ETERNUS candidate words of "snaphost smis cmd" as a host uses them:
// smis-sim runs as a process of its own with the shipped fixtures, the
// ETERNUS population is loaded into it with `smis-sim ctl load`, a job file
// names it as provider "eternus" (root/eternus), and snaphost runs one
// command per call.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "EternusScene.h"
#include "HostProcesses.h"
#include "SmisSimProcess.h"
#include "ToolRun.h"

namespace {

using nlohmann::json;
namespace scene = eternusscene;

// Checks two kinds of query, candidate targets for a source and the availability of one volume, by
// running the real command against a simulated provider. The fixture builds a fresh world per
// test: a reset SAN state, a provider process on it, the loaded population, then a job file
// pointing at that provider. Each test passes a word and its arguments to Smis() and compares exit
// status and printed lines. Both the command's output and the host log are searched for the
// password.
const char kUser[] = "smis-eternus-admin";
const char kPassword[] = "Et3-Sm1s-Pw";

class SmisEternusCmdTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_dir.path().empty());
        const std::string state = m_dir.path() + "/san";
        // The provider is started on this same directory, so the reset has to come first.
        ASSERT_EQ(0, omtest::run(SYMSIM_BIN, "--dir " + state + " reset").rc);
        std::string error;
        ASSERT_TRUE(m_smis.Start(state, m_dir.path(), kUser, kPassword, error)) << error;
        std::string out;
        ASSERT_EQ(0, m_smis.Ctl({"load", std::string(SMIS_FIXTURES_DIR) + "/eternus/40-candidates.json"}, out)) << out;
        m_dir.write("smis.pw", std::string(kPassword) + "\n");
        // In nlohmann::json a braced list whose elements are all pairs starting with a string
        // becomes an object, so the nesting of these braces decides the shape. The port is known
        // only once the provider has started, hence the job is written last.
        json job = {{"hostConfigValues", {{"OMSOHost", {{"VirtualSleep", 1}, {"LogFile", m_dir.file("host.log")}}}}},
                    {"smisProviders",
                     {{"eternus",
                       {{"address", "127.0.0.1"},
                        {"port", m_smis.Port()},
                        {"namespace", scene::kNamespace},
                        {"user", kUser},
                        {"passwordFile", "smis.pw"}}}}}};
        m_job = m_dir.write("job.json", job.dump(2));
    }
    // GoogleTest runs this even when an ASSERT in SetUp stopped early; Log() then gives an empty
    // string if no log was written.
    void TearDown() override {
        m_smis.Stop();
        EXPECT_EQ(std::string::npos, Log().find(kPassword));
    }

    // Callers quote within args themselves: '' passes an empty argument. The checks are EXPECT
    // because ASSERT cannot be used in a function returning a value.
    omtest::Result Smis(const std::string& args) {
        omtest::Result r = omtest::run(SNAPHOST_BIN, "smis cmd " + args + " --provider eternus --job " + m_job +
                                                         " --plugin " + OMSO_PLUGIN);
        EXPECT_EQ(std::string::npos, r.out.find(kPassword));
        EXPECT_EQ(std::string::npos, r.err.find(kPassword));
        return r;
    }

    std::string Log() const {
        std::ifstream f(m_dir.file("host.log"));
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    // Declared before m_smis, so the directory is destroyed after the process object using it.
    omtest::TempDir m_dir{"smis-eternus-cmd"};
    accesstest::SmisSimProcess m_smis;
    std::string m_job;
};

TEST_F(SmisEternusCmdTest, ListsTheCloneCandidatesOfASource) {
    const omtest::Result r =
        Smis(std::string("getEligibleTargetLuns '") + scene::kSystem + "' " + scene::uid("lsrc") + " 5 ''");
    ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
    // A group without candidates still prints its bare label, as both sdv lines show, and the
    // order of volumes within a line counts.
    const std::string expected = "result 0\n"
                                 "sdvLabelled\n"
                                 "sdv\n"
                                 "standardLabelled " + scene::uid("std1") + "\n" +
                                 "standard " + scene::uid("std2") + " " + scene::uid("std3") + " " +
                                 scene::uid("cfg1") + " " + scene::uid("ex1") + "\n" +
                                 "tpvLabelled " + scene::uid("tpv1") + "\n" +
                                 "tpv " + scene::uid("tpv2") + "\n" +
                                 "sourceIsTpv false\n";
    EXPECT_EQ(expected, r.out);
}

TEST_F(SmisEternusCmdTest, TellsAvailabilityAndThePairedTarget) {
    omtest::Result r = Smis(std::string("IsLunAvailable '") + scene::kSystem + "' " + scene::uid("relt"));
    // An unavailable volume gives exit status 2 although the printed result is 1.
    EXPECT_EQ(2, r.rc) << r.out << r.err;
    EXPECT_EQ("result 1\n", r.out);
    r = Smis(std::string("IsLunAvailable '") + scene::kSystem + "' " + scene::uid("sdv1"));
    EXPECT_EQ(0, r.rc) << r.out << r.err;
    EXPECT_EQ("result 0\n", r.out);

    r = Smis(std::string("getEligibleTargetLunsMode2 '") + scene::kSystem + "' " + scene::uid("m1src") + " 4 ''");
    ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
    // Only three lines are read; a missing one leaves its string empty and fails its check below.
    std::istringstream lines(r.out);
    std::string result, name, path;
    std::getline(lines, result);
    std::getline(lines, name);
    std::getline(lines, path);
    EXPECT_EQ("result 0", result);
    EXPECT_EQ(scene::uid("m1b"), name);
    EXPECT_NE(std::string::npos, path.find(scene::deviceId("m1b"))) << path;
}

}  // namespace
