// The SYMAPI network configuration file written when a session is given a
// remote SYMAPI server name.
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <algorithm>
#include <chrono>
#include <sched.h>
#include <fcntl.h>

#include "BindingTestSupport.h"
#include "OMSYMAPISession.h"

namespace bindingtest {
namespace {

const char* const kInitTag = "OMSYMAPISession::Initialize";

std::string ReadFile(const std::string& sPath) {
    std::ifstream in(sPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& sPath, const std::string& sText) {
    std::ofstream out(sPath, std::ios::binary | std::ios::trunc);
    out << sText;
}

class NetCnfgTest : public HostEnvironment {
protected:
    void SetUp() override {
        HostEnvironment::SetUp();
        m_sPath = m_dir.path() + "/netcnfg";
        SetConfig("EventManager", "SYMAPI_NETCNFG_PATH", m_sPath);
    }

    // Builds a local session, then initialises it again with the server
    // name, so that the file is handled exactly once.
    int Initialize(const std::string& sServer) {
        _OMSYMAPISessionInfo info;
        info.pFunctions = nullptr;
        info.pLogger = &m_snap;
        info.sAppVendor = "Ombrel";
        OMSYMAPISession session(info);
        info.sSymapiServer = sServer;
        int nResult = session.Initialize(info);
        m_nCode = session.GetSymAPIErrCode();
        return nResult;
    }

    std::string m_sPath;
    int m_nCode = 0;
};

TEST_F(NetCnfgTest, ReplacesOnlyTheServerEntryAndKeepsEveryOtherLine) {
    WriteFile(m_sPath,
              "# SYMAPI network services\n"
              "SYMAPI_SERVER - TCPIP oldhost 10.0.0.1 2707 SECURE\n"
              "BACKUP_SERVER - TCPIP backup - 2707 NONSECURE\n"
              "\n"
              "# end\n");
    EXPECT_EQ(0, Initialize("symhost.example.com"));
    EXPECT_EQ("# SYMAPI network services\n"
              "SYMAPI_SERVER  -  TCPIP  -  symhost.example.com  2707  NONSECURE\n"
              "BACKUP_SERVER - TCPIP backup - 2707 NONSECURE\n"
              "\n"
              "# end\n",
              ReadFile(m_sPath));
    EXPECT_TRUE(Logged(m_snap, "Using SYMAPI Remote Server 'symhost.example.com'", 0, kInitTag));
    EXPECT_TRUE(Logged(m_snap, "Modifying netcnfg file '" + m_sPath + "'", 0, kInitTag));
    EXPECT_TRUE(Logged(m_snap, "File 'netcnfg' modified successfully", 0, kInitTag));
}

TEST_F(NetCnfgTest, AddsTheServerEntryWhenTheFileHasNone) {
    const struct {
        const char* szBefore;
        const char* szAfter;
    } cases[] = {
        {"", "SYMAPI_SERVER  -  TCPIP  -  h1  2707  NONSECURE\n"},
        {"OTHER - TCPIP x - 1 NONSECURE\n", "OTHER - TCPIP x - 1 NONSECURE\nSYMAPI_SERVER  -  TCPIP  -  h1  2707  NONSECURE\n"},
        {"OTHER - TCPIP x - 1 NONSECURE", "OTHER - TCPIP x - 1 NONSECURE\nSYMAPI_SERVER  -  TCPIP  -  h1  2707  NONSECURE\n"},
        // A comment naming the service is not the entry.
        {"# SYMAPI_SERVER was here\n", "# SYMAPI_SERVER was here\nSYMAPI_SERVER  -  TCPIP  -  h1  2707  NONSECURE\n"},
        // A second entry would contradict the first: only one is left.
        {"SYMAPI_SERVER a\nX y\n  SYMAPI_SERVER b\n", "SYMAPI_SERVER  -  TCPIP  -  h1  2707  NONSECURE\nX y\n"},
        // A longer old file is cut after the new text.
        {"SYMAPI_SERVER - TCPIP a-very-long-old-server-name.example.com - 2707 NONSECURE and more\n",
         "SYMAPI_SERVER  -  TCPIP  -  h1  2707  NONSECURE\n"},
    };
    for (const auto& c : cases) {
        WriteFile(m_sPath, c.szBefore);
        EXPECT_EQ(0, Initialize("h1")) << c.szBefore;
        EXPECT_EQ(c.szAfter, ReadFile(m_sPath)) << c.szBefore;
    }
}

TEST_F(NetCnfgTest, RefusesServerNamesThatWouldBreakTheFile) {
    const std::string sBefore = "SYMAPI_SERVER - TCPIP old - 2707 NONSECURE\n";
    const std::string names[] = {
        "two words", "host\nINJECTED - TCPIP evil - 1 NONSECURE", "tab\there", "cr\r",
        // Too long for the 79-character entry: it would lose its port.
        std::string(35, 'a'),
    };
    for (const auto& sName : names) {
        WriteFile(m_sPath, sBefore);
        EXPECT_EQ(1, Initialize(sName)) << sName;
        EXPECT_EQ(sBefore, ReadFile(m_sPath)) << sName;
    }
    EXPECT_EQ(5u, Lines(m_snap, "Invalid SYMAPI Remote Server name").size());
    // The longest name that fits is written whole.
    WriteFile(m_sPath, sBefore);
    EXPECT_EQ(0, Initialize(std::string(34, 'b')));
    EXPECT_EQ("SYMAPI_SERVER  -  TCPIP  -  " + std::string(34, 'b') + "  2707  NONSECURE\n", ReadFile(m_sPath));
}

TEST_F(NetCnfgTest, MissingFileIsReportedAndNotCreated) {
    EXPECT_EQ(1, Initialize("h1"));
    EXPECT_EQ(2, m_nCode);  // ENOENT kept as the last code
    EXPECT_FALSE(CLuPath::Exists(m_sPath));
    const auto lines = Lines(m_snap, "Failed to open '" + m_sPath + "' (Error: ");
    EXPECT_EQ(1u, lines.size());
}

TEST_F(NetCnfgTest, NoServerNameLeavesTheFileAlone) {
    WriteFile(m_sPath, "anything\n");
    EXPECT_EQ(0, Initialize(""));
    EXPECT_EQ("anything\n", ReadFile(m_sPath));
    EXPECT_TRUE(Lines(m_snap, "netcnfg").empty());
}

TEST_F(NetCnfgTest, StandardPathUnlessRedirected) {
    OMPlatformInfo::removeValue("EventManager", "SYMAPI_NETCNFG_PATH");
    EXPECT_EQ("/var/symapi/config/netcnfg", OMSYMAPISession::NetCnfgPath());
    SetConfig("EventManager", "SYMAPI_NETCNFG_PATH", m_sPath);
    EXPECT_EQ(m_sPath, OMSYMAPISession::NetCnfgPath());
}

// Names in the directory of the file, the file itself included.
std::vector<std::string> DirEntries(const std::string& sDir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(sDir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A rewrite that cannot finish (here: the process may not write more bytes
// than the old file has, so the new text cannot be written whole) leaves the
// old file as it was and no temporary file beside it. Written in place, the
// old text would have been overwritten up to the limit.
TEST_F(NetCnfgTest, InterruptedRewriteLeavesTheOldFileWhole) {
    const std::string sBefore =
        "# SYMAPI network services\n"
        "SYMAPI_SERVER - TCPIP old - 2707 NONSECURE\n"
        "BACKUP_SERVER - TCPIP backup - 2707 NONSECURE\n";
    WriteFile(m_sPath, sBefore);
    const std::string sServer = "a-much-longer-server-name.example.com";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim;
        lim.rlim_cur = lim.rlim_max = sBefore.size();
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(90);
        ::_exit(Initialize(sServer.substr(0, 30)) == 1 && m_nCode == EFBIG ? 0 : 91);
    }
    int nStatus = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &nStatus, 0));
    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(0, WEXITSTATUS(nStatus)) << "the rewrite reported the failure with EFBIG";
    EXPECT_EQ(sBefore, ReadFile(m_sPath));
    EXPECT_EQ((std::vector<std::string>{"netcnfg"}), DirEntries(m_dir.path())) << "no temporary file left";

    // Without the limit the same rewrite goes through.
    EXPECT_EQ(0, Initialize(sServer.substr(0, 30)));
    EXPECT_NE(std::string::npos, ReadFile(m_sPath).find(sServer.substr(0, 30)));
    EXPECT_EQ((std::vector<std::string>{"netcnfg"}), DirEntries(m_dir.path()));
}

TEST_F(NetCnfgTest, RewriteKeepsTheFileMode) {
    for (mode_t mode : {0600, 0640, 0644}) {
        WriteFile(m_sPath, "X y\n");
        ASSERT_EQ(0, ::chmod(m_sPath.c_str(), mode));
        EXPECT_EQ(0, Initialize("h1"));
        struct stat st;
        ASSERT_EQ(0, ::stat(m_sPath.c_str(), &st));
        EXPECT_EQ(mode, st.st_mode & 07777);
        EXPECT_EQ("X y\nSYMAPI_SERVER  -  TCPIP  -  h1  2707  NONSECURE\n", ReadFile(m_sPath));
    }
}

// A netcnfg reached through a symbolic link is rewritten where it lives: the
// link stays.
TEST_F(NetCnfgTest, LinkedFileIsRewrittenInPlaceOfItsTarget) {
    ASSERT_EQ(0, ::mkdir((m_dir.path() + "/real").c_str(), 0755));
    const std::string sReal = m_dir.path() + "/real/netcnfg";
    WriteFile(sReal, "X y\n");
    ASSERT_EQ(0, ::symlink(sReal.c_str(), m_sPath.c_str()));
    EXPECT_EQ(0, Initialize("h1"));
    struct stat st;
    ASSERT_EQ(0, ::lstat(m_sPath.c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ("X y\nSYMAPI_SERVER  -  TCPIP  -  h1  2707  NONSECURE\n", ReadFile(sReal));
    EXPECT_EQ((std::vector<std::string>{"netcnfg"}), DirEntries(m_dir.path() + "/real"));
}

// The rewrite waits for an exclusive lock on the file: while another holder
// has it, the file stays as it is; once it is released, the rewrite runs.
TEST_F(NetCnfgTest, RewriteWaitsForTheExclusiveLock) {
    WriteFile(m_sPath, "X y\n");
    const int fd = ::open(m_sPath.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ::flock(fd, LOCK_EX));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::_exit(Initialize("h1") == 0 ? 0 : 1);
    }
    // The child is seen waiting for the lock in the kernel's lock table.
    bool bWaiting = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!bWaiting && std::chrono::steady_clock::now() < deadline) {
        std::ifstream locks("/proc/locks");
        std::string sLine;
        while (std::getline(locks, sLine)) {
            if (sLine.find("->") != std::string::npos && sLine.find(" " + std::to_string(pid) + " ") != std::string::npos) {
                bWaiting = true;
            }
        }
        if (!bWaiting) ::sched_yield();
    }
    EXPECT_TRUE(bWaiting) << "the rewrite did not wait for the lock";
    EXPECT_EQ("X y\n", ReadFile(m_sPath));
    ::flock(fd, LOCK_UN);
    ::close(fd);
    int nStatus = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &nStatus, 0));
    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(0, WEXITSTATUS(nStatus));
    EXPECT_EQ("X y\nSYMAPI_SERVER  -  TCPIP  -  h1  2707  NONSECURE\n", ReadFile(m_sPath));
}

}  // namespace
}  // namespace bindingtest
