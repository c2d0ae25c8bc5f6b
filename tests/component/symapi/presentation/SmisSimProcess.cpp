/*
 * Runs smis-sim as a child process and controls it for the tests. Start forks it with its standard
 * output on a pipe and reads the ports it picked until its last start-up line arrives. Ctl then
 * runs a separate ctl process against the admin port, using the user and password file that Start
 * stored, and MethodCalls and ClearLog go through Ctl, so Start has to succeed first. Start calls
 * Stop before anything else, so one object runs at most one provider.
 */
#include "SmisSimProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "host/OmProcess.h"

namespace accesstest {

namespace {

// The number after `key` in the line, 0 when absent.
int NumberAfter(const std::string& line, const std::string& key) {
    // With the key " port ", "x port 40001, y" gives 40001, as atoi stops at the comma. Text
    // without digits after the key also gives 0.
    const std::size_t at = line.find(key);
    if (at == std::string::npos) return 0;
    return std::atoi(line.c_str() + at + key.size());
}

}  // namespace

bool SmisSimProcess::Start(const std::string& stateDir, const std::string& workDir, const std::string& user,
                           const std::string& password, std::string& error) {
    Stop();
    m_user = user;
    m_passwordFile = workDir + "/smis-sim.pw";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the child can open it.
    std::ofstream(m_passwordFile) << password << "\n";
    const std::string errFile = workDir + "/smis-sim.err";

    int fds[2];
    if (::pipe(fds) != 0) {
        error = "pipe failed";
        return false;
    }
    // Admin port 0 leaves the choice to the provider; the port it took is read from its output
    // below.
    std::vector<std::string> args = {SMIS_SIM_BIN, "--user",       user,         "--password-file",
                                     m_passwordFile, "--fixtures", SMIS_FIXTURES_DIR, "--state-dir",
                                     stateDir,       "--admin-port", "0"};
    if (!m_tlsCert.empty()) args.insert(args.end(), {"--tls-cert", m_tlsCert, "--tls-key", m_tlsKey});
    args.insert(args.end(), m_options.begin(), m_options.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of args, so args must not change from here until the
    // exec.
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The provider ends with the test process, even when that crashes.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no death signal would follow. The parent's
        // id was taken before the fork, so a different one here reveals that case.
        if (::getppid() != parent) ::_exit(127);
        ::dup2(fds[1], STDOUT_FILENO);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0) ::dup2(err, STDERR_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        error = std::string("cannot start smis-sim: ") + std::strerror(errno);
        return false;
    }
    m_pid = pid;
    m_stdout = fds[0];

    // It prints its ports, then (last) the state directory it shows; each
    // line is flushed. End of output before that means it did not come up.
    FILE* out = ::fdopen(::dup(m_stdout), "r");
    char line[512];
    while (out != nullptr && std::fgets(line, sizeof line, out) != nullptr) {
        const std::string text(line);
        if (text.find("listening on") != std::string::npos) m_port = NumberAfter(text, " port ");
        if (text.find("admin on port") != std::string::npos) m_adminPort = NumberAfter(text, "admin on port ");
        if (text.find("shows the simulated SAN") != std::string::npos) break;
    }
    // This closes only the duplicate. m_stdout keeps the read end open, so later output of the
    // provider does not end it with SIGPIPE.
    if (out != nullptr) std::fclose(out);
    if (m_port <= 0 || m_adminPort <= 0) {
        std::ifstream f(errFile);
        error = "smis-sim did not come up: " + std::string(std::istreambuf_iterator<char>(f), {});
        Stop();
        return false;
    }
    return true;
}

void SmisSimProcess::Stop() {
    // The check matters because kill with -1 would signal every process this user may signal.
    // Setting m_pid back to -1 makes a second Stop do nothing.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    if (m_stdout >= 0) {
        ::close(m_stdout);
        m_stdout = -1;
    }
}

int SmisSimProcess::Ctl(const std::vector<std::string>& args, std::string& out) {
    std::vector<std::string> argv = {SMIS_SIM_BIN, "ctl", "--admin-port", std::to_string(m_adminPort),
                                     "--user", m_user, "--password-file", m_passwordFile};
    if (!m_tlsCa.empty()) argv.insert(argv.end(), {"--tls-ca", m_tlsCa});
    argv.insert(argv.end(), args.begin(), args.end());
    std::string err;
    const int rc = OmProcess::run(argv, out, err, 60, false);
    // On failure the error text joins the output, so a caller can show out as the reason.
    if (rc != 0) out += err;
    return rc;
}

std::vector<nlohmann::json> SmisSimProcess::MethodCalls() {
    std::string out;
    std::vector<nlohmann::json> calls;
    if (Ctl({"log"}, out) != 0) return calls;
    // Parsing without exceptions turns bad output into a value that is not an object, so an empty
    // result can mean a failed read as well as no calls.
    const nlohmann::json log = nlohmann::json::parse(out, nullptr, false);
    if (!log.is_object() || !log.contains("requests")) return calls;
    for (const auto& r : log["requests"]) {
        if (r.value("extrinsic", false)) calls.push_back(r);
    }
    return calls;
}

void SmisSimProcess::ClearLog() {
    std::string out;
    Ctl({"log-clear"}, out);
}

}  // namespace accesstest
