// `snaphost repeat` driven from a test: one process with the plug-in and the
// SMI-S adapter loaded once runs each command line in a process forked from
// it, as a host's own `snaphost` process would, without the program's and
// its libraries' loading for every command. The SMI-S engine's sweeps run
// their thousands of commands through it.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "HostProcesses.h"

extern char** environ;

namespace omtest {

// One `snaphost repeat` process; Run sends it a command line and waits for
// the command's answer.
class HostRunner {
public:
    HostRunner(const std::string& snaphost, const std::vector<std::string>& preload) {
        int in[2], out[2];
        if (pipe(in) != 0) return;
        if (pipe(out) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        std::vector<std::string> args = {snaphost, "repeat"};
        for (const std::string& lib : preload) args.insert(args.end(), {"--preload", lib});
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        // Every symbol bound once in the runner, not again in each forked command.
        std::vector<std::string> env = {"LD_BIND_NOW=1"};
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("LD_BIND_NOW=", 0) != 0) env.push_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        m_to = fdopen(in[1], "w");
        m_from = fdopen(out[0], "r");
    }
    ~HostRunner() {
        if (m_to) fclose(m_to);
        if (m_from) fclose(m_from);
        if (m_pid > 0) {
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
    HostRunner(const HostRunner&) = delete;
    HostRunner& operator=(const HostRunner&) = delete;

    // Runs `snaphost args`; exit status -1 and a text when the runner is gone.
    omtest::Result Run(const std::vector<std::string>& args) {
        if (m_pid <= 0 || !m_to || !m_from) return {-1, "", "snaphost repeat did not start"};
        const std::string line = nlohmann::json(args).dump() + "\n";
        if (fwrite(line.data(), 1, line.size(), m_to) != line.size() || fflush(m_to) != 0)
            return {-1, "", "snaphost repeat took no command"};
        std::string answer;
        char buf[65536];
        while (fgets(buf, sizeof buf, m_from)) {
            answer += buf;
            if (!answer.empty() && answer.back() == '\n') break;
        }
        const nlohmann::json j = nlohmann::json::parse(answer, nullptr, false);
        if (!j.is_object()) return {-1, "", "snaphost repeat answered no result: " + answer.substr(0, 200)};
        return {j.value("rc", -1), j.value("out", ""), j.value("err", "")};
    }

private:
    pid_t m_pid = -1;
    FILE* m_to = nullptr;
    FILE* m_from = nullptr;
};

}  // namespace omtest
