#include "host/OmProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

bool OmProcess::splitCommand(const std::string& command, std::vector<std::string>& args, std::string* error) {
    args.clear();
    std::string cur;
    bool inArg = false;
    char quote = '\0';
    for (std::size_t i = 0; i < command.size(); ++i) {
        char c = command[i];
        if (quote == '\'') {
            if (c == '\'') quote = '\0';
            else cur += c;
            continue;
        }
        if (c == '\\') {
            if (i + 1 < command.size()) cur += command[++i];
            else cur += c;
            inArg = true;
            continue;
        }
        if (quote == '"') {
            if (c == '"') quote = '\0';
            else cur += c;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            inArg = true;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inArg) {
                args.push_back(cur);
                cur.clear();
                inArg = false;
            }
            continue;
        }
        cur += c;
        inArg = true;
    }
    if (quote != '\0') {
        if (error) *error = std::string("unterminated ") + quote + " quote in command";
        args.clear();
        return false;
    }
    if (inArg) args.push_back(cur);
    return true;
}

namespace {

struct Fd {
    int fd = -1;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

}  // namespace

int OmProcess::system(const std::string& command, std::string& output, std::string& errorText, int timeoutSeconds,
                      bool mergeError) {
    output.clear();
    errorText.clear();
    std::vector<std::string> args;
    std::string why;
    if (!splitCommand(command, args, &why)) {
        errorText = why;
        return -1;
    }
    if (args.empty() || args[0].empty()) {
        errorText = "empty command";
        return -1;
    }
    if (command.find('\0') != std::string::npos) {
        errorText = "command holds a NUL character";
        return -1;
    }

    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        errorText = std::string("pipe: ") + std::strerror(errno);
        return -1;
    }
    Fd outR, outW, errR, errW;
    outR.fd = outPipe[0];
    outW.fd = outPipe[1];
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        errorText = std::string("pipe: ") + std::strerror(errno);
        return -1;
    }
    errR.fd = errPipe[0];
    errW.fd = errPipe[1];

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, outW.fd, 1);
    posix_spawn_file_actions_adddup2(&fa, mergeError ? outW.fd : errW.fd, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child gets default signal handling, whatever the host set up.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    outW.reset();
    errW.reset();
    if (rc != 0) {
        errorText = "cannot run '" + args[0] + "': " + std::strerror(rc);
        return -1;
    }

    auto start = std::chrono::steady_clock::now();
    bool timedOut = false;
    std::string errCollected;
    struct pollfd fds[2];
    char buf[65536];
    while (outR.fd >= 0 || errR.fd >= 0) {
        int n = 0;
        if (outR.fd >= 0) fds[n++] = {outR.fd, POLLIN, 0};
        if (errR.fd >= 0) fds[n++] = {errR.fd, POLLIN, 0};
        int waitMs = -1;
        if (timeoutSeconds > 0) {
            auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                               .count();
            long long left = static_cast<long long>(timeoutSeconds) * 1000 - elapsed;
            if (left <= 0) {
                timedOut = true;
                ::kill(pid, SIGKILL);
                break;
            }
            waitMs = static_cast<int>(left);
        }
        int pr = ::poll(fds, static_cast<nfds_t>(n), waitMs);
        if (pr < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            bool isOut = fds[i].fd == outR.fd;
            if (got <= 0) {
                if (got < 0 && errno == EINTR) continue;
                if (isOut) outR.reset();
                else errR.reset();
                continue;
            }
            std::string& dst = isOut ? output : errCollected;
            std::size_t room = dst.size() < kMaxOutput ? kMaxOutput - dst.size() : 0;
            dst.append(buf, std::min(room, static_cast<std::size_t>(got)));
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            errorText = errCollected + (errCollected.empty() ? "" : "\n") + "waitpid: " + std::strerror(errno);
            return -1;
        }
    }
    errorText = errCollected;
    if (timedOut) {
        errorText += (errorText.empty() ? "" : "\n") + std::string("timed out after ") +
                     std::to_string(timeoutSeconds) + " s";
        return 124;
    }
    if (WIFEXITED(status)) {
        int code = WEXITSTATUS(status);
        // posix_spawnp reports a missing program as exit status 127 of the child.
        if (code == 127 && errorText.empty()) errorText = "cannot run '" + args[0] + "'";
        return code;
    }
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}
