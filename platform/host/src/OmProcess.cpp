/*
 * Runs a program without a shell, feeds it input if asked and collects its output and error text.
 * system() splits a command line and passes the arguments to run() with a time-out in seconds,
 * which fills in Options for the full run(). That one checks its arguments, sets up the streams,
 * spawns the child in its own process group, moves data in one poll loop and then waits for the
 * end. The result is the exit code, 128 plus a signal number, kTimedOut, or -1 when the program
 * could not be run or waited for.
 */
#include "host/OmProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <algorithm>

extern char** environ;

// Splits in the manner of a shell but expands no variables, wildcards or operators. Pieces that
// touch are joined, so a'b c'd is one argument, and '' gives an empty one. On an unclosed quote it
// returns false and args is empty.
bool OmProcess::splitCommand(const std::string& command, std::vector<std::string>& args, std::string* error) {
    args.clear();
    std::string cur;
    bool inArg = false;
    char quote = '\0';
    for (std::size_t i = 0; i < command.size(); ++i) {
        char c = command[i];
        // Comes before the backslash test, because inside single quotes a backslash is an ordinary
        // character.
        if (quote == '\'') {
            if (c == '\'') quote = '\0';
            else cur += c;
            continue;
        }
        if (c == '\\') {
            // Outside single quotes a backslash takes the next character as it is, in double
            // quotes too; at the very end of the command it stands for itself.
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

// Owns one descriptor and closes it on destruction, so the early returns in run() leak nothing. A
// copy would close the same number twice, so use it by reference.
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
    return run(args, output, errorText, timeoutSeconds, mergeError);
}

int OmProcess::run(const std::vector<std::string>& argv, std::string& output, std::string& errorText,
                   int timeoutSeconds, bool mergeError) {
    Options o;
    // Zero or less means no time-out. The widening comes before the product, since 3000000 s in
    // milliseconds would overflow a 32-bit int.
    o.timeoutMs = timeoutSeconds > 0 ? static_cast<long long>(timeoutSeconds) * 1000 : 0;
    o.mergeError = mergeError;
    Info info;
    int rc = run(argv, o, output, errorText, &info);
    if (info.timedOut) {
        // Keep the wording of the seconds-based time-out.
        const std::string ms = "timed out after " + std::to_string(o.timeoutMs) + " ms";
        // The last match is the text run() added itself; the program's own error text may hold the
        // same words earlier. For 5 s, '5000 ms' becomes '5 s'.
        auto at = errorText.rfind(ms);
        if (at != std::string::npos) errorText.replace(at, ms.size(), "timed out after " + std::to_string(timeoutSeconds) + " s");
    }
    return rc;
}

namespace {

// The environment of the child: the caller's with the changes applied.
std::vector<std::string> childEnvironment(const OmProcess::Options& o) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string kv(*e);
        std::string name = kv.substr(0, kv.find('='));
        // Names that are set anew are dropped here and appended below, so the old entry does not
        // stay beside the new one. A name both set and unset ends up set.
        bool drop = o.setEnv.count(name) > 0;
        for (const auto& u : o.unsetEnv) drop = drop || u == name;
        if (!drop) env.push_back(kv);
    }
    for (const auto& kv : o.setEnv) env.push_back(kv.first + "=" + kv.second);
    return env;
}

void setNonBlocking(int fd) {
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

}  // namespace

int OmProcess::run(const std::vector<std::string>& argvIn, const Options& o, std::string& output,
                   std::string& errorText, Info* info) {
    output.clear();
    errorText.clear();
    Info localInfo;
    Info& inf = info ? *info : localInfo;
    inf = Info();
    if (argvIn.empty() || argvIn[0].empty()) {
        errorText = "empty command";
        return -1;
    }
    // C strings end at a NUL, so an argument that holds one would reach the program cut short.
    for (const auto& a : argvIn)
        if (a.find('\0') != std::string::npos) {
            errorText = "command holds a NUL character";
            return -1;
        }
    for (const auto& kv : o.setEnv)
        if (kv.first.empty() || kv.first.find('=') != std::string::npos || kv.first.find('\0') != std::string::npos ||
            kv.second.find('\0') != std::string::npos) {
            errorText = "bad environment variable '" + kv.first + "'";
            return -1;
        }

    int outPipe[2], errPipe[2];
    // O_CLOEXEC closes these ends when the child starts its program, and in others the host starts
    // meanwhile; the copies that dup2 makes on 1 and 2 do not carry the flag.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        errorText = std::string("pipe: ") + std::strerror(errno);
        return -1;
    }
    Fd outR, outW, errR, errW, inR, inW;
    outR.fd = outPipe[0];
    outW.fd = outPipe[1];
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        errorText = std::string("pipe: ") + std::strerror(errno);
        return -1;
    }
    errR.fd = errPipe[0];
    errW.fd = errPipe[1];
    if (o.hasInput) {
        // A socket pair rather than a pipe: send() with MSG_NOSIGNAL cannot
        // raise SIGPIPE in the caller when the program stops reading.
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
            errorText = std::string("socketpair: ") + std::strerror(errno);
            return -1;
        }
        inR.fd = sv[0];
        inW.fd = sv[1];
        ::shutdown(inR.fd, SHUT_WR);
    }

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (o.hasInput) posix_spawn_file_actions_adddup2(&fa, inR.fd, 0);
    else posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, outW.fd, 1);
    posix_spawn_file_actions_adddup2(&fa, o.mergeError ? outW.fd : errW.fd, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child gets default signal handling, whatever the host set up, and
    // a process group of its own so that a time-out reaches its children.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> args(argvIn);
    std::vector<char*> argv;
    // argv and envp point into args and envText, which must stay unchanged until the spawn.
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::vector<std::string> envText = childEnvironment(o);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // The host must drop its copies of the child's ends: while outW is open here, outR does not
    // report the end of the output.
    outW.reset();
    errW.reset();
    inR.reset();
    // posix_spawnp() returns the error number itself, so errno is not used here.
    if (rc != 0) {
        errorText = "cannot run '" + args[0] + "': " + std::strerror(rc);
        return -1;
    }
    inf.pid = pid;
    // A blocking send() of a large input could wait for a child that is itself waiting for its
    // output to be read.
    if (inW.fd >= 0) setNonBlocking(inW.fd);

    auto start = std::chrono::steady_clock::now();
    std::size_t inputSent = 0;
    // Closing at once gives the program an end of file on an empty input.
    if (inW.fd >= 0 && o.input.empty()) inW.reset();
    std::string errCollected;
    struct pollfd fds[3];
    char buf[65536];
    // Serves the three streams together, since reading one to its end first could leave the
    // program blocked on another. A closed stream drops out of the set, and the loop ends when
    // none is left.
    while (outR.fd >= 0 || errR.fd >= 0 || inW.fd >= 0) {
        int n = 0;
        int outIdx = -1, errIdx = -1, inIdx = -1;
        if (outR.fd >= 0) {
            outIdx = n;
            fds[n++] = {outR.fd, POLLIN, 0};
        }
        if (errR.fd >= 0) {
            errIdx = n;
            fds[n++] = {errR.fd, POLLIN, 0};
        }
        if (inW.fd >= 0) {
            inIdx = n;
            fds[n++] = {inW.fd, POLLOUT, 0};
        }
        int waitMs = -1;
        if (o.timeoutMs > 0) {
            auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
            // Measured from the start each time round, so output that keeps coming does not
            // prolong the limit.
            long long left = o.timeoutMs - elapsed;
            if (left <= 0) {
                inf.timedOut = true;
                ::kill(-pid, SIGKILL);
                ::kill(pid, SIGKILL);
                break;
            }
            waitMs = static_cast<int>(std::min<long long>(left, 1 << 30));
        }
        int pr = ::poll(fds, static_cast<nfds_t>(n), waitMs);
        if (pr < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (inIdx >= 0 && (fds[inIdx].revents & (POLLOUT | POLLHUP | POLLERR))) {
            ssize_t sent = ::send(inW.fd, o.input.data() + inputSent, o.input.size() - inputSent, MSG_NOSIGNAL);
            if (sent > 0) {
                inputSent += static_cast<std::size_t>(sent);
                if (inputSent >= o.input.size()) inW.reset();
            } else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                // The program closed its standard input.
                inf.inputCut = true;
                inW.reset();
            }
        }
        for (int i : {outIdx, errIdx}) {
            if (i < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            bool isOut = i == outIdx;
            Fd& src = isOut ? outR : errR;
            ssize_t got = ::read(src.fd, buf, sizeof buf);
            // Zero is the end of the stream. With mergeError the error pipe has no writer once the
            // program runs, so it ends at once.
            if (got <= 0) {
                if (got < 0 && errno == EINTR) continue;
                src.reset();
                continue;
            }
            std::string& dst = isOut ? output : errCollected;
            std::size_t cap = isOut ? o.maxOutput : (o.mergeError ? o.maxOutput : o.maxError);
            // Bytes past the cap are read and dropped, so that the program does not block on a
            // full pipe. With a cap of 10 and 8 bytes held, a read of 5 keeps 2 and sets the cut
            // flag.
            std::size_t room = dst.size() < cap ? cap - dst.size() : 0;
            if (static_cast<std::size_t>(got) > room) (isOut ? inf.outputCut : inf.errorCut) = true;
            dst.append(buf, std::min(room, static_cast<std::size_t>(got)));
        }
    }
    inW.reset();
    // Wait for the program to end without reaping it yet, within what is
    // left of the time-out: a program that closed its outputs but goes on
    // running is killed like one that keeps them open.
    while (!inf.timedOut) {
        siginfo_t si;
        // With WNOHANG and a child still running, waitid() returns 0 without a child to report;
        // the zeroed si_pid tells that case from an ended one.
        std::memset(&si, 0, sizeof si);
        // With no time-out waitid() simply blocks; otherwise the loop looks again after a pause of
        // 2 ms until the time is up.
        int flags = WEXITED | WNOWAIT | (o.timeoutMs > 0 ? WNOHANG : 0);
        if (::waitid(P_PID, static_cast<id_t>(pid), &si, flags) != 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (si.si_pid == pid) break;
        auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (elapsed >= o.timeoutMs) {
            inf.timedOut = true;
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            break;
        }
        struct timespec pause = {0, 2 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    // The program has ended (or was killed) but is not reaped, so its
    // process group id cannot be reused yet: whatever it left running in
    // its group goes with it when asked.
    if (o.killGroup) ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            errorText = errCollected + (errCollected.empty() ? "" : "\n") + "waitpid: " + std::strerror(errno);
            return -1;
        }
    }
    // Output and error text collected before a time-out are still handed to the caller.
    errorText = errCollected;
    if (inf.timedOut) {
        errorText += (errorText.empty() ? "" : "\n") + std::string("timed out after ") + std::to_string(o.timeoutMs) +
                     " ms";
        return kTimedOut;
    }
    if (WIFEXITED(status)) {
        int code = WEXITSTATUS(status);
        // posix_spawnp reports a missing program as exit status 127 of the child.
        if (code == 127 && errorText.empty()) errorText = "cannot run '" + args[0] + "'";
        return code;
    }
    // As a shell reports it: a program ended by SIGKILL, signal 9, gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}
