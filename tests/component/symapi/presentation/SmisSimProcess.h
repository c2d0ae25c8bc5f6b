// smis-sim as a process of its own on a simulated SAN's state directory, as
// a host's SMI-S provider runs beside it: started on loopback ports it picks
// (read from what it prints once listening, so nothing waits on a clock),
// driven through `smis-sim ctl`, and stopped by its pid.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace accesstest {

class SmisSimProcess {
public:
    SmisSimProcess() = default;
    ~SmisSimProcess() { Stop(); }
    SmisSimProcess(const SmisSimProcess&) = delete;
    SmisSimProcess& operator=(const SmisSimProcess&) = delete;

    // Starts `smis-sim --state-dir stateDir` with the project's fixtures and
    // an admin port; the password goes in a file under workDir. False with
    // the reason in error when it does not come up.
    bool Start(const std::string& stateDir, const std::string& workDir, const std::string& user,
               const std::string& password, std::string& error);
    // Serve over HTTPS with this certificate and key (from smis-sim
    // --make-test-certs) from the next Start on; ctl then trusts caFile.
    void UseTls(const std::string& certFile, const std::string& keyFile, const std::string& caFile) {
        m_tlsCert = certFile;
        m_tlsKey = keyFile;
        m_tlsCa = caFile;
    }
    // Further smis-sim options (e.g. "--path-host NAME") from the next Start on.
    void UseOptions(const std::vector<std::string>& options) { m_options = options; }
    // SIGTERM and reap; nothing when not running.
    void Stop();
    bool Running() const { return m_pid > 0; }
    // Its process id (-1 when not running), for tests that stop or kill it.
    pid_t Pid() const { return m_pid; }

    int Port() const { return m_port; }
    // The admin interface's port and user (its password is the one Start took),
    // for a client that talks to it without a `smis-sim ctl` process.
    int AdminPort() const { return m_adminPort; }
    const std::string& User() const { return m_user; }

    // `smis-sim ctl <args>`: its exit status, its output in out.
    int Ctl(const std::vector<std::string>& args, std::string& out);
    // The request log's extrinsic calls, oldest first.
    std::vector<nlohmann::json> MethodCalls();
    void ClearLog();

private:
    pid_t m_pid = -1;
    int m_stdout = -1;  // read end of its standard output, kept open while it runs
    int m_port = 0;
    int m_adminPort = 0;
    std::string m_user;
    std::string m_passwordFile;
    std::string m_tlsCert, m_tlsKey, m_tlsCa;
    std::vector<std::string> m_options;
};

}  // namespace accesstest
