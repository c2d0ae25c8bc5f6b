// Running outside tools (xmllint, wbemcli, symsim, smis-sim) from the smis-sim
// tests: without a shell, output captured in a file.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"

namespace simtest {

inline bool toolPresent(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string d; std::getline(dirs, d, ':');)
        if (!d.empty() && access((d + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

// Starts `args` as a child process with standard output (and, when asked,
// standard error) in the file `out`. Everything the child needs is prepared
// before fork: the tests fork from processes whose other threads (an
// in-process provider) may hold the allocator's lock at that moment, so the
// child only calls dup2 and exec. `search` looks the program up in PATH.
inline pid_t spawnTool(const std::vector<std::string>& args, const std::string& out, bool withStderr, bool search) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fd, STDOUT_FILENO);
        if (withStderr) dup2(fd, STDERR_FILENO);
        if (search) execvp(argv[0], argv.data());
        else execv(argv[0], argv.data());
        _exit(127);
    }
    ::close(fd);
    return pid;
}

// Runs a tool with its standard output and error in the file `out`; returns
// its exit status (-1 when it did not exit).
inline int runTool(const std::vector<std::string>& args, const std::string& out) {
    pid_t pid = spawnTool(args, out, true, true);
    if (pid < 0) return -1;
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

using omtest::readFile;

// Starts a program that keeps running (smis-sim) as a process of its own,
// its standard output in the file `out`; returns its pid.
inline pid_t startProgram(const std::vector<std::string>& args, const std::string& out) {
    return spawnTool(args, out, false, false);
}

// Reads "<port> <admin port>" from the file a started program publishes
// once it listens, waiting for the file (the program's start, not a delay
// of the test); leaves both as they were when it never appears.
inline void readPorts(const std::string& portFile, int& port, int& adminPort) {
    std::error_code ec;
    for (int i = 0; i < 1000 && (!std::filesystem::exists(portFile, ec) || std::filesystem::file_size(portFile, ec) == 0);
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream(portFile) >> port >> adminPort;
}

// SIGTERM to a started program and reap it; nothing when pid is not one.
inline void stopProgram(pid_t pid) {
    if (pid > 0) {
        kill(pid, SIGTERM);
        int st = 0;
        waitpid(pid, &st, 0);
    }
}

}  // namespace simtest
