#include "Repeat.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "PluginLoader.h"
#include "Shown.h"
#include "SnapHost.h"

namespace snaphost {

namespace {

constexpr std::size_t kMaxLine = 64 * 1024;     // one command line, as JSON
constexpr std::size_t kMaxArgs = 256;
constexpr off_t kMaxOutput = 16 * 1024 * 1024;  // what one command may print, each stream
constexpr unsigned kCommandSeconds = 120;       // a command still running then is killed

// A memory file's whole text, at most kMaxOutput bytes.
std::string readAll(int fd) {
    std::string text;
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size <= 0) return text;
    text.resize(static_cast<std::size_t>(std::min<off_t>(st.st_size, kMaxOutput)));
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = pread(fd, &text[got], text.size() - got, static_cast<off_t>(got));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return text;
}

// Runs one command line in a child forked from this process: its standard
// output and error go to memory files, its standard input is empty.
nlohmann::json runForked(const std::vector<std::string>& args) {
    const int out = memfd_create("snaphost-out", MFD_CLOEXEC), err = memfd_create("snaphost-err", MFD_CLOEXEC);
    if (out < 0 || err < 0) {
        if (out >= 0) close(out);
        if (err >= 0) close(err);
        return {{"rc", -1}, {"out", ""}, {"err", "snaphost repeat: no memory file for the output\n"}};
    }
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDONLY);
        if (null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0)
            _exit(70);
        alarm(kCommandSeconds);
        const int rc = snaphostMain(args, std::cout, std::cerr);
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        // The command has written and closed what it keeps (the host's files
        // are written through their own descriptors); its output is flushed.
        // Leaving without the exit handlers spares the child the libraries'
        // destructors and clean-ups (the TLS library's, the allocator's),
        // each of which would copy pages it shares with the runner.
        _exit(rc);
    }
    nlohmann::json answer;
    if (pid < 0) {
        answer = {{"rc", -1}, {"out", ""}, {"err", "snaphost repeat: cannot fork\n"}};
    } else {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        const int rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        answer = {{"rc", rc}, {"out", readAll(out)}, {"err", readAll(err)}};
    }
    close(out);
    close(err);
    return answer;
}

}  // namespace

int repeatMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // repeat [--preload LIBRARY]...
    // Its help is the command line parser's, as every other command's.
    for (std::size_t i = 1; i < args.size(); ++i)
        if (args[i] == "--help" || args[i] == "-h") return snaphostMain({"repeat", "--help"}, out, err);
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] != "--preload" || i + 1 == args.size()) {
            err << "snaphost: usage: snaphost repeat [--preload LIBRARY]...\n";
            return kExitUsage;
        }
        const std::string& lib = args[++i];
        std::string why;
        if (!openNamedLibrary(lib, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE, why)) {
            err << "snaphost: repeat: cannot load " << shown(namedLibraryPath(lib)) << ": " << shown(why, 300) << "\n";
            return kExitPlugin;
        }
    }
    // The HTTP library's global set-up (its TLS library's too) once here,
    // not in every command: it counts its users, so a command's own call
    // finds it done.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::string line;
    while (std::getline(std::cin, line)) {
        nlohmann::json answer;
        const nlohmann::json command =
            line.size() > kMaxLine ? nlohmann::json() : nlohmann::json::parse(line, nullptr, false);
        bool valid = command.is_array() && command.size() <= kMaxArgs;
        std::vector<std::string> commandArgs;
        for (std::size_t i = 0; valid && i < command.size(); ++i) {
            valid = command[i].is_string() && command[i].get<std::string>() != "repeat";
            if (valid) commandArgs.push_back(command[i].get<std::string>());
        }
        if (!valid)
            answer = {{"rc", kExitUsage}, {"out", ""},
                      {"err", "snaphost: repeat: a line is a JSON array of at most 256 arguments\n"}};
        else
            answer = runForked(commandArgs);
        out << answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        out.flush();
    }
    return 0;
}

}  // namespace snaphost
