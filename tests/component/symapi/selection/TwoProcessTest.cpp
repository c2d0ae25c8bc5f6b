// Two processes on one array choose targets for their own sources at the
// same time, as two hosts' prepares do. Both select before either pairs, so
// both choose the same free device; then both pair at once and queue on the
// database lock (bSymmDBLockBlocking = 1). The array refuses the second pair:
// its process gets 2 with the array's code, the first process's pair stays
// as that process made it, and the refused process's next selection chooses
// another device.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include "SelectionFixture.h"

namespace accesstest {
namespace {

using nlohmann::json;

// One line over a pipe, without its newline; "" at the end of the stream.
void WriteLine(int fd, const std::string& text) {
    const std::string line = text + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

std::string ReadLine(int fd) {
    std::string line;
    char c = 0;
    while (line.size() < 256 && ::read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

// A forked process and its two pipes, seen from the test.
struct Side {
    pid_t pid = -1;
    int toSide = -1;    // lines the side reads
    int fromSide = -1;  // lines the side writes
    int status = -1;

    // Waits for the side to end; its exit status, or -1.
    int Join() {
        if (toSide >= 0) ::close(toSide);
        toSide = -1;
        if (pid > 0 && ::waitpid(pid, &status, 0) == pid) pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~Side() {
        // Only after a failed expectation: the side may still wait for a line.
        if (pid > 0) ::kill(pid, SIGKILL);
        Join();
        if (fromSide >= 0) ::close(fromSide);
    }
};

class TwoProcessTest : public SelectionTest {
protected:
    // Forks a process that selects a target for `source`, reports
    // "<result> <target>", waits for "go", pairs them as the technology
    // creates its copies, reports "<result> <array code>", and on "select"
    // selects again and reports as before. `others` are pipe ends of sides
    // forked earlier, closed in the new process.
    void Start(Side& side, int tech, Mode mode, const std::string& source, const std::vector<int>& others) {
        int down[2];
        int up[2];
        ASSERT_EQ(0, ::pipe(down));
        ASSERT_EQ(0, ::pipe(up));
        side.pid = ::fork();
        ASSERT_GE(side.pid, 0);
        if (side.pid == 0) {
            ::close(down[1]);
            ::close(up[0]);
            for (int fd : others) ::close(fd);
            RunSide(tech, mode, source, down[0], up[1]);
        }
        ::close(down[0]);
        ::close(up[1]);
        side.toSide = down[1];
        side.fromSide = up[0];
    }

    [[noreturn]] void RunSide(int tech, Mode mode, const std::string& source, int in, int out) {
        OMSYMAPI api;
        std::unique_ptr<OMSO::HostSnapInfo> snap = NewSnap("snap-" + source);
        OMSO::HostOSUtil util;
        if (InitApi(api, *snap, util, mode) != 0) {
            WriteLine(out, "init failed");
            ::_exit(1);
        }
        auto select = [&]() {
            _OMSYMAPICreateCopyParamsList request = Request({source});
            const int rc = Reserve(api, tech, request);
            WriteLine(out, std::to_string(rc) + " " + request.paramsList[0].sTargetDevName);
            return request.paramsList[0].sTargetDevName;
        };
        const std::string target = select();
        if (ReadLine(in) != "go") ::_exit(2);

        std::vector<int> actions;
        std::uint64_t flags = 0;
        if (tech == kClone) {
            actions = {OMSYMAPI_BCVACTION_SNAP_CREATE};
            flags = 0x40000080;
        } else {
            actions = {OMSYMAPI_BCVACTION_ATTACH, OMSYMAPI_BCVACTION_ESTABLISH};
        }
        int rc = 0;
        for (int action : actions) {
            _OMSYMAPIDevBCVControlInfo step;
            step.sSourceDevName = source;
            step.sTargetDevName = target;
            step.eAction = action;
            step.ulFlags = flags;
            rc = api.DevBCVControl(step);
            if (rc != 0) break;
        }
        WriteLine(out, std::to_string(rc) + " " + std::to_string(api.m_nLastError));
        if (ReadLine(in) == "select") select();
        ::_exit(0);
    }

    static std::pair<int, std::string> Parse(const std::string& line) {
        std::istringstream in(line);
        int n = -1;
        std::string word;
        if (!(in >> n)) return {-1, line};
        in >> word;
        return {n, word};
    }
};

TEST_F(TwoProcessTest, TheArrayRefusesTheSecondPairAndItsProcessChoosesAnotherDevice) {
    struct Case {
        int tech;
        Mode mode;
        const char* kind;  // of the pair the winner makes, as the array lists it
        int state;         // its state afterwards (the array's numbering)
        int refusal;       // the array's code for the other process
    };
    const std::vector<Case> cases = {
        {kClone, Mode::Default, "clone", 13, 3509},
        {kClone, Mode::Managing, "clone", 13, 3509},
        {kMirror, Mode::Default, "mirror", 2, 87},
        {kMirror, Mode::Managing, "mirror", 2, 87},
    };
    const std::string sources[2] = {"00100", "000F0"};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(TechName(c.tech)) + (c.mode == Mode::Managing ? " / group-managing" : " / default"));
        Seed(Scenario());
        SetHostmod("bSymmDBLockBlocking", "1");
        ClearJournal();

        Side sides[2];
        Start(sides[0], c.tech, c.mode, sources[0], {});
        Start(sides[1], c.tech, c.mode, sources[1], {sides[0].toSide, sides[0].fromSide});
        ASSERT_FALSE(HasFatalFailure());

        // Both choose before either pairs: the same device.
        for (auto& side : sides) EXPECT_EQ("0 00200", ReadLine(side.fromSide));
        for (auto& side : sides) WriteLine(side.toSide, "go");
        std::pair<int, std::string> outcome[2];
        for (int i = 0; i < 2; ++i) outcome[i] = Parse(ReadLine(sides[i].fromSide));
        const int winner = outcome[0].first == 0 ? 0 : 1;
        const int loser = 1 - winner;
        ASSERT_EQ(0, outcome[winner].first);
        ASSERT_EQ(2, outcome[loser].first);
        EXPECT_EQ(std::to_string(c.refusal), outcome[loser].second);

        WriteLine(sides[winner].toSide, "done");
        WriteLine(sides[loser].toSide, "select");
        EXPECT_EQ("0 00300", ReadLine(sides[loser].fromSide));
        const pid_t loserPid = sides[loser].pid;
        const pid_t winnerPid = sides[winner].pid;
        EXPECT_EQ(0, sides[0].Join());
        EXPECT_EQ(0, sides[1].Join());

        // One pair, the winner's, as its own actions left it.
        const json pairs = Pairs();
        ASSERT_EQ(1u, pairs.size()) << pairs.dump();
        EXPECT_EQ(c.kind, pairs[0]["kind"]);
        EXPECT_EQ(sources[winner], pairs[0]["source"]);
        EXPECT_EQ("00200", pairs[0]["target"]);
        EXPECT_EQ(c.state, pairs[0]["state"]);

        // The refused call changed nothing; every session that paired waited
        // for the lock instead of failing on it.
        int refused = 0;
        std::map<pid_t, int> writeWaits;
        for (const auto& line : Journal()) {
            const std::string fn = line.value("fn", "");
            const pid_t pid = line.value("pid", 0);
            if (fn.find("BcvControl") != std::string::npos && line.value("rc", 0) != 0) {
                ++refused;
                EXPECT_EQ(loserPid, pid);
                EXPECT_EQ(c.refusal, line["rc"]);
                EXPECT_TRUE(line["result"].contains("refused")) << line.dump();
            }
            if (fn == "SymInitV") {
                EXPECT_NE(1, line["args"].value("accessMode", -1)) << "a write session that does not wait";
                if (line["args"].value("accessMode", -1) == 4) ++writeWaits[pid];
            }
        }
        EXPECT_EQ(1, refused);
        EXPECT_GT(writeWaits[winnerPid], 0);
        EXPECT_GT(writeWaits[loserPid], 0);
    }
}

}  // namespace
}  // namespace accesstest
