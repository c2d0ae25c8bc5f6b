/*
 * Runs real programs through OmProcess and checks what comes back. A command line given to system
 * is split into arguments by splitCommand's quoting rules, whereas run takes the arguments ready
 * made; neither passes them through a shell unless the command itself names sh. Results arrive as
 * a return code, the captured output and error texts and, on request, an Info record. Options add
 * input, a time limit, output caps, environment changes and killing of the process group, and the
 * tests for the last look into /proc to see that processes are really gone.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "TestDir.h"
#include "host/LuUtils.h"
#include "host/OmProcess.h"

namespace {

TEST(OmProcessTest, ShellCharactersAreNotInterpreted) {
    TestDir dir;
    // Every command but the last would create this file if a shell interpreted it. Its absence,
    // together with the text echoed back unchanged, shows that the characters stayed plain
    // arguments.
    std::string marker = dir.file("pwned");
    struct Case {
        std::string command;
        std::string expect;
    } cases[] = {
        {"echo a;touch " + marker, "a;touch " + marker + "\n"},
        {"echo a | touch " + marker, "a | touch " + marker + "\n"},
        {"echo $(touch " + marker + ")", "$(touch " + marker + ")\n"},
        {"echo `touch " + marker + "` && touch " + marker, "`touch " + marker + "` && touch " + marker + "\n"},
        {"echo $HOME > " + marker, "$HOME > " + marker + "\n"},
        {"echo *", "*\n"},
    };
    for (const auto& c : cases) {
        std::string out, err;
        EXPECT_EQ(0, OmProcess::system(c.command, out, err, 0, false)) << c.command << ": " << err;
        EXPECT_EQ(c.expect, out) << c.command;
        EXPECT_FALSE(CLuPath::Exists(marker)) << c.command;
    }
}

// A run of blanks separates once, quotes of either kind group, a backslash keeps the blank after
// it, and "" yields an empty argument instead of vanishing.
TEST(OmProcessTest, QuotesAndEscapesGroupArguments) {
    std::vector<std::string> args;
    ASSERT_TRUE(OmProcess::splitCommand("powermt  check 'force class=symm' \"a b\" c\\ d \"\"", args));
    EXPECT_EQ((std::vector<std::string>{"powermt", "check", "force class=symm", "a b", "c d", ""}), args);
    std::string why;
    EXPECT_FALSE(OmProcess::splitCommand("echo 'open", args, &why));
    EXPECT_NE(std::string::npos, why.find("unterminated"));
}

TEST(OmProcessTest, OutputErrorAndStatusAreCaptured) {
    std::string out, err;
    // With the last argument false the error text stays in err; the call below passes true and
    // finds it in out.
    int rc = OmProcess::system("ls /nonexistent-omso-path", out, err, 0, false);
    EXPECT_NE(0, rc);
    EXPECT_TRUE(out.empty());
    EXPECT_NE(std::string::npos, err.find("nonexistent-omso-path")) << err;

    rc = OmProcess::system("ls /nonexistent-omso-path", out, err, 0, true);
    EXPECT_NE(0, rc);
    EXPECT_NE(std::string::npos, out.find("nonexistent-omso-path"));

    // -1 means that no program was run: an empty command, an unknown program or an open quote,
    // with the reason in err for the first two. A program that did run gives its own exit status,
    // such as 3.
    EXPECT_EQ(-1, OmProcess::system("", out, err));
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(-1, OmProcess::system("no-such-program-omso-xyz arg", out, err));
    EXPECT_NE(std::string::npos, err.find("no-such-program-omso-xyz")) << err;
    EXPECT_EQ(-1, OmProcess::system("echo \"unterminated", out, err));
    EXPECT_EQ(3, OmProcess::system("sh -c 'exit 3'", out, err));
}

}  // namespace

namespace {

// /proc/<pid>/stat state letter, or '\0' when the process is gone (also
// when it ends while its file is read: the read then throws).
char processState(int pid) {
    std::string stat;
    try {
        stat = TestDir::read("/proc/" + std::to_string(pid) + "/stat");
    } catch (const std::ios_base::failure&) {
        return '\0';
    }
    // The program name stands in parentheses and may itself hold blanks or a ")", so the last one
    // is searched for. In "42 (sh) S 1" it is at index 6 and the state letter two further, at 8.
    auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return '\0';
    return stat[close + 2];
}

// A killed process may still be on its way out when kill() returns: waits
// (bounded) for the kernel to finish it.
bool goneOrZombie(int pid) {
    // Up to 5000 rounds of one millisecond, so at least five seconds before giving up.
    for (int i = 0; i < 5000; ++i) {
        char st = processState(pid);
        // A zombie counts as ended: it runs no more and merely waits for its parent to collect it,
        // which for an orphan is not this test.
        if (st == '\0' || st == 'Z' || st == 'X') return true;
        ::usleep(1000);
    }
    return false;
}

TEST(OmProcessRunTest, ArgumentsAreNeverSplitOrInterpreted) {
    std::string out, err;
    // printf repeats its format for each argument left, so seven arguments give seven bars. An
    // argument that was split would add a bar, and the empty one shows as the "||" at the end.
    std::vector<std::string> argv = {"printf", "%s|", "a b", "c;d", "$(x)", "'q'", "\"w\"", "back\\slash", ""};
    ASSERT_EQ(0, OmProcess::run(argv, out, err)) << err;
    EXPECT_EQ("a b|c;d|$(x)|'q'|\"w\"|back\\slash||", out);

    // A program path with blanks and ";" is that program, not a command line.
    TestDir dir;
    std::string prog = dir.file("my tool;x");
    dir.write("my tool;x", "#!/bin/sh\necho ran \"$1\"\n");
    ASSERT_EQ(0, ::chmod(prog.c_str(), 0755));
    ASSERT_EQ(0, OmProcess::run({prog, "one two"}, out, err)) << err;
    EXPECT_EQ("ran one two\n", out);

    EXPECT_EQ(-1, OmProcess::run({}, out, err));
    // Program arguments end at the first NUL, so this one would reach echo as "a"; it is refused
    // instead.
    EXPECT_EQ(-1, OmProcess::run({"echo", std::string("a\0b", 3)}, out, err));
    EXPECT_EQ(-1, OmProcess::run({"no-such-program-omso-xyz"}, out, err));
    EXPECT_NE(std::string::npos, err.find("no-such-program-omso-xyz"));
}

TEST(OmProcessRunTest, StandardInputArrivesExactly) {
    OmProcess::Options o;
    o.hasInput = true;
    o.input = "line one\nkey=value\\n\r\n";
    // A megabyte is more than a pipe holds by default, and cat writes while it reads. Input must
    // be fed and output drained side by side, or both processes would block.
    o.input += std::string(1024 * 1024, 'm');
    o.input += std::string("\0tail", 5);
    std::string out, err;
    ASSERT_EQ(0, OmProcess::run({"cat"}, o, out, err)) << err;
    EXPECT_EQ(o.input.size(), out.size());
    // Compared inside EXPECT_TRUE so that a failure does not print a megabyte twice.
    EXPECT_TRUE(o.input == out);

    // A program that reads nothing does not hurt the caller (no SIGPIPE).
    OmProcess::Info info;
    EXPECT_EQ(0, OmProcess::run({"true"}, o, out, err, &info));

    // Without input the program reads an empty standard input.
    OmProcess::Options none;
    ASSERT_EQ(0, OmProcess::run({"wc", "-c"}, none, out, err));
    // Some versions of wc pad the count with blanks, which are skipped first.
    EXPECT_EQ("0", out.substr(out.find_first_not_of(' '), 1));
}

TEST(OmProcessRunTest, TimeOutKillsTheProcessGroupAndReaps) {
    OmProcess::Options o;
    o.timeoutMs = 300;
    std::string out, err;
    OmProcess::Info info;
    // The shell starts a child that would outlive it, prints its pid and waits.
    int rc = OmProcess::run({"sh", "-c", "sleep 1000 & echo $!; wait"}, o, out, err, &info);
    EXPECT_EQ(OmProcess::kTimedOut, rc);
    EXPECT_TRUE(info.timedOut);
    EXPECT_NE(std::string::npos, err.find("timed out after 300 ms")) << err;
    ASSERT_FALSE(out.empty());
    // The shell printed the pid of its background sleep before waiting. This process is not a
    // direct child of the test, so it ends early just if the whole group is killed.
    int grandchild = std::stoi(out);
    EXPECT_TRUE(goneOrZombie(grandchild)) << processState(grandchild);
    EXPECT_TRUE(goneOrZombie(info.pid));
    // Stricter than the line above: a zombie still has its /proc entry, so '\0' shows that the
    // child was also waited for.
    EXPECT_EQ('\0', processState(info.pid));  // reaped

    // A program that closes its outputs but goes on running times out too.
    rc = OmProcess::run({"sh", "-c", "exec >/dev/null 2>&1; sleep 1000"}, o, out, err, &info);
    // The end of both output streams must not be taken for the end of the program; the time limit
    // goes on counting.
    EXPECT_EQ(OmProcess::kTimedOut, rc);
    EXPECT_EQ('\0', processState(info.pid));
}

TEST(OmProcessRunTest, KillGroupLeavesNothingRunningAfterANormalEnd) {
    OmProcess::Options o;
    // The shell exits at once with status 0 and leaves a sleep behind, whose outputs go to
    // /dev/null so that it does not hold the capture pipes open. No time limit is involved here.
    o.killGroup = true;
    std::string out, err;
    ASSERT_EQ(0, OmProcess::run({"sh", "-c", "sleep 1000 >/dev/null 2>&1 & echo $!"}, o, out, err)) << err;
    int left = std::stoi(out);
    EXPECT_TRUE(goneOrZombie(left)) << processState(left);
}

TEST(OmProcessRunTest, CapsCrashesAndEnvironment) {
    OmProcess::Options o;
    o.maxOutput = 10;
    o.maxError = 4;
    std::string out, err;
    OmProcess::Info info;
    ASSERT_EQ(0, OmProcess::run({"sh", "-c", "printf 0123456789abcdef; printf errors >&2"}, o, out, err, &info));
    // The 16 characters written are cut to the first 10 and "errors" to 4. Reaching a cap is no
    // failure: the status stays 0 and the flags in info report the cut.
    EXPECT_EQ("0123456789", out);
    EXPECT_EQ("erro", err);
    EXPECT_TRUE(info.outputCut);
    EXPECT_TRUE(info.errorCut);

    // Death by a signal is reported as 128 plus its number, as shells do; SIGSEGV is 11.
    EXPECT_EQ(128 + 11, OmProcess::run({"sh", "-c", "kill -SEGV $$"}, out, err));
    EXPECT_EQ(3, OmProcess::run({"sh", "-c", "exit 3"}, out, err));

    ::setenv("OMSO_RUN_TEST_DROP", "caller", 1);
    ::setenv("OMSO_RUN_TEST_KEEP", "kept", 1);
    OmProcess::Options env;
    env.unsetEnv = {"OMSO_RUN_TEST_DROP"};
    env.setEnv = {{"OMSO_RUN_TEST_SET", "a b=c"}};
    // ${NAME-unset} prints "unset" when the variable does not exist, but nothing when it is merely
    // empty, so this proves removal. KEEP shows that the rest of the caller's environment is
    // inherited.
    ASSERT_EQ(0, OmProcess::run({"sh", "-c", "echo \"${OMSO_RUN_TEST_DROP-unset}|$OMSO_RUN_TEST_KEEP|$OMSO_RUN_TEST_SET\""},
                                env, out, err));
    EXPECT_EQ("unset|kept|a b=c\n", out);
    ::unsetenv("OMSO_RUN_TEST_DROP");
    ::unsetenv("OMSO_RUN_TEST_KEEP");
    // An environment entry is split at its first "=", so this name would arrive as BAD with the
    // value "NAME=x"; the run is refused.
    env.setEnv = {{"BAD=NAME", "x"}};
    EXPECT_EQ(-1, OmProcess::run({"true"}, env, out, err));
}

}  // namespace
