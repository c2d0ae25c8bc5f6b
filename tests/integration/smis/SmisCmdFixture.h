// The frame of every "snaphost smis cmd" process test: a fresh simulated
// SAN state (symsim reset), smis-sim started on it as a process of its own
// with a user and password, the password in a file, a job file naming the
// providers (virtual sleep, the host log in the test's directory), and
// snaphost run once per command. No call may show the password on its
// output, nor the host log at the end.
#pragma once

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "HostProcesses.h"
#include "SmisSimProcess.h"
#include "ToolRun.h"

namespace smiscmdtest {

// The IBM SVC cluster of the shipped fixtures (root/ibm).
inline constexpr char kIbmSvcCluster[] = "0000020060C14A2C";

// What a test's provider set-up holds.
struct SmisCmdSetup {
    std::string tempDir;                             // prefix of the test's directory
    std::string user, password;                      // URL-safe: wbemcli takes them in its URL
    std::map<std::string, std::string> providers;    // provider name -> namespace
    std::string provider = "";                       // "--provider NAME" added to every call when set
    std::vector<std::string> scenes = {};            // smis-sim fixtures loaded with "ctl load"
    nlohmann::json hostConfig = nlohmann::json::object();  // host config sections besides OMSOHost
};

// The lines of `smis-sim ctl show` output that start with the prefix.
inline std::vector<std::string> ShownLines(const std::string& shown, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream lines(shown);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}

// The first such line; "" when none.
inline std::string ShownLine(const std::string& shown, const std::string& prefix) {
    const std::vector<std::string> found = ShownLines(shown, prefix);
    return found.empty() ? std::string() : found.front();
}

// A password file snaphost refuses before any request, and the words of its
// one line after the file's path.
struct BadPasswordFile {
    std::string name;  // in the test's directory
    std::string why;
};

// Makes in dir the password files that are no regular file, hold no
// password, or can be read by others than their owner (those holding a
// password that is none of the providers').
inline std::vector<BadPasswordFile> MakeBadPasswordFiles(const omtest::TempDir& dir) {
    const std::string password = "Not-The-Pw";
    namespace fs = std::filesystem;
    const std::vector<BadPasswordFile> files = {
        {"fifo.pw", "is not a regular file"},  // opening it for reading must not wait for a writer
        {"dir.pw", "is not a regular file"},
        {"empty.pw", "is empty"},
        {"blank.pw", "holds no password (its first line is empty)"},
        {"group.pw", "can be read by group or others (mode 0640)"},
        {"others.pw", "can be read by group or others (mode 0604)"},
    };
    EXPECT_EQ(0, ::mkfifo(dir.file("fifo.pw").c_str(), 0600));
    fs::create_directory(dir.file("dir.pw"));
    dir.writePrivate("empty.pw", "");
    dir.writePrivate("blank.pw", "\n" + password + "\n");
    fs::permissions(dir.write("group.pw", password + "\n"),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::permissions(dir.write("others.pw", password + "\n"),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    return files;
}

class SmisCmdFixture : public ::testing::Test {
protected:
    explicit SmisCmdFixture(SmisCmdSetup setup) : m_setup(std::move(setup)), m_dir(m_setup.tempDir) {}

    void SetUp() override {
        ASSERT_FALSE(m_dir.path().empty());
        m_state = m_dir.path() + "/san";
        ASSERT_EQ(0, omtest::run(SYMSIM_BIN, "--dir " + m_state + " reset").rc);
        std::string error;
        ASSERT_TRUE(m_smis.Start(m_state, m_dir.path(), m_setup.user, m_setup.password, error)) << error;
        for (const std::string& scene : m_setup.scenes) {
            std::string out;
            ASSERT_EQ(0, m_smis.Ctl({"load", std::string(SMIS_FIXTURES_DIR) + "/" + scene}, out)) << out;
        }
        m_dir.writePrivate("smis.pw", m_setup.password + "\n");
        m_job = Job(m_smis.Port());
    }
    void TearDown() override {
        m_smis.Stop();
        EXPECT_EQ(std::string::npos, Log().find(m_setup.password));
    }

    // A job file naming the providers on the port, the password read from
    // passwordFile (relative to the job file).
    std::string Job(int port, const std::string& passwordFile = "smis.pw") {
        nlohmann::json hostConfig = m_setup.hostConfig;
        hostConfig["OMSOHost"] = {{"VirtualSleep", 1}, {"LogFile", m_dir.file("host.log")}};
        nlohmann::json providers = nlohmann::json::object();
        for (const auto& [name, ns] : m_setup.providers)
            providers[name] = {{"address", "127.0.0.1"}, {"port", port},           {"namespace", ns},
                               {"user", m_setup.user},   {"passwordFile", passwordFile}};
        const nlohmann::json job = {{"hostConfigValues", hostConfig}, {"smisProviders", providers}};
        return m_dir.write("job" + std::to_string(++m_jobs) + ".json", job.dump(2));
    }

    // "snaphost smis cmd ARGS" with the test's job file (or the one given).
    omtest::Result Smis(const std::string& args, const std::string& job = "") {
        const std::string provider = m_setup.provider.empty() ? "" : " --provider " + m_setup.provider;
        omtest::Result r = omtest::run(SNAPHOST_BIN, "smis cmd " + args + provider + " --job " +
                                                         (job.empty() ? m_job : job) + " --plugin " + OMSO_PLUGIN);
        EXPECT_EQ(std::string::npos, r.out.find(m_setup.password));
        EXPECT_EQ(std::string::npos, r.err.find(m_setup.password));
        return r;
    }

    std::string Log() const { return omtest::readFile(m_dir.file("host.log")); }

    // `smis-sim ctl show NS`.
    std::string Show(const std::string& ns) {
        std::string out;
        EXPECT_EQ(0, m_smis.Ctl({"show", ns}, out)) << out;
        return out;
    }

    // The CIM-XML URL wbemcli takes for an object of the namespace
    // ("http://user:password@127.0.0.1:port/NS:").
    std::string WbemUrl(const std::string& ns) const {
        return "http://" + m_setup.user + ":" + m_setup.password + "@127.0.0.1:" + std::to_string(m_smis.Port()) + "/" +
               ns + ":";
    }

    const std::string& Password() const { return m_setup.password; }

    SmisCmdSetup m_setup;
    omtest::TempDir m_dir;
    accesstest::SmisSimProcess m_smis;
    std::string m_state, m_job;
    int m_jobs = 0;
};

}  // namespace smiscmdtest
