// SYMAPI session: SymInitV under the database lock with retries, SymExit, and
// the optional remote-server entry of the SYMAPI network configuration file.
#include "OMSYMAPISession.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "OMSYMAPIFunctions.h"
#include "OMSYMAPISnapLog.h"
#include "OMSYMAPIUtils.h"
#include "records/OMSYMAPIEnumMap.h"
#include "host/FXError.h"
#include "host/LuUtils.h"
#include "host/OMPlatformInfo.h"

namespace {

const char* const kInitializeTag = "OMSYMAPISession::Initialize";
const char* const kStartTag = "OMSYMAPISession::StartSession";
const char* const kTerminateTag = "OMSYMAPISession::TerminateSession";
const char* const kErrorTag = "OMSYMAPISession::GetErrorMessage";

const char* const kStandardNetCnfgPath = "/var/symapi/config/netcnfg";
const char* const kServerService = "SYMAPI_SERVER";
const char* const kApplicationId = "Nimbra_Ent_2000";
const std::uint32_t kInterfaceVersion = SYMAPI_INTERFACE_VERSION;
const int kDbLockedCode = 38;

// The netcnfg line for a remote server must fit an 80-byte buffer.
const std::size_t kNetCnfgLineMax = 79;
// A netcnfg file larger than this is not a SYMAPI network configuration.
const std::size_t kNetCnfgMaxSize = 1024 * 1024;

// A server name goes into one whitespace-separated field of one line.
bool IsValidServerName(const std::string& sName) {
    if (sName.empty()) {
        return false;
    }
    for (unsigned char c : sName) {
        if (c <= ' ' || c == 0x7f) {
            return false;
        }
    }
    return true;
}

// The first whitespace-separated field of a line.
std::string FirstField(const std::string& sLine) {
    std::size_t nStart = sLine.find_first_not_of(" \t\r");
    if (nStart == std::string::npos) {
        return std::string();
    }
    std::size_t nEnd = sLine.find_first_of(" \t\r", nStart);
    return sLine.substr(nStart, nEnd == std::string::npos ? std::string::npos : nEnd - nStart);
}

// The file's text with the SYMAPI_SERVER entry replaced by sLine (or added
// when the file has none). Every other line stays as it was; a second
// SYMAPI_SERVER entry would contradict the first and is dropped.
std::string ReplaceServerLine(const std::string& sText, const std::string& sLine) {
    std::string sOut;
    bool bReplaced = false;
    std::size_t nPos = 0;
    while (nPos < sText.size()) {
        std::size_t nEol = sText.find('\n', nPos);
        bool bHasEol = nEol != std::string::npos;
        std::string sCurrent = sText.substr(nPos, bHasEol ? nEol - nPos : std::string::npos);
        nPos = bHasEol ? nEol + 1 : sText.size();
        if (FirstField(sCurrent) == kServerService) {
            if (!bReplaced) {
                sOut += sLine;
                sOut += '\n';
                bReplaced = true;
            }
            continue;
        }
        sOut += sCurrent;
        if (bHasEol) {
            sOut += '\n';
        }
    }
    if (!bReplaced) {
        if (!sOut.empty() && sOut.back() != '\n') {
            sOut += '\n';
        }
        sOut += sLine;
        sOut += '\n';
    }
    return sOut;
}

#define NETCNFG_LOC FX_CODE_LOCATION("symapi/OMSYMAPISession")

CLuError ErrNo(int nCode, const char* szWhat, const std::string& sPath) {
    return FXErrorUtil::ErrorErrNo(NETCNFG_LOC, nCode, "%s '%s': %s", szWhat, sPath.c_str(), std::strerror(nCode));
}

// A file descriptor closed when it goes out of scope (which also releases a
// lock taken on it).
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    void reset(int fd = -1) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// The whole text of an open file, refusing one that is far too large for a
// SYMAPI network configuration.
CLuError ReadWhole(int fd, const std::string& sPath, std::string& sText) {
    char buffer[4096];
    for (;;) {
        const ssize_t nGot = ::read(fd, buffer, sizeof(buffer));
        if (nGot < 0) {
            if (errno == EINTR) continue;
            return ErrNo(errno, "Failed to read", sPath);
        }
        if (nGot == 0) {
            return CLuError::Success();
        }
        if (sText.size() + static_cast<std::size_t>(nGot) > kNetCnfgMaxSize) {
            return FXErrorUtil::ErrorErrNo(NETCNFG_LOC, EFBIG, "File is larger than %zu bytes", kNetCnfgMaxSize);
        }
        sText.append(buffer, static_cast<std::size_t>(nGot));
    }
}

CLuError WriteAll(int fd, const std::string& sPath, const std::string& sText) {
    std::size_t nDone = 0;
    while (nDone < sText.size()) {
        const ssize_t n = ::write(fd, sText.data() + nDone, sText.size() - nDone);
        if (n < 0) {
            if (errno == EINTR) continue;
            return ErrNo(errno, "Failed to write", sPath);
        }
        nDone += static_cast<std::size_t>(n);
    }
    return CLuError::Success();
}

// Opens the existing file (never creating it) and takes an exclusive lock on
// it. A writer that replaced the file while this one waited for the lock
// leaves the lock on the old file: the new one is opened and locked instead.
CLuError OpenLocked(const std::string& sPath, Fd& fd, struct stat& st) {
    for (int nTry = 0; nTry < 100; ++nTry) {
        const int nFd = ::open(sPath.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
        const int nOpenErr = errno;
        fd.reset(nFd);
        if (nFd < 0) {
            return ErrNo(nOpenErr, "Failed to open", sPath);
        }
        int nLock;
        do {
            nLock = ::flock(fd.get(), LOCK_EX);
        } while (nLock != 0 && errno == EINTR);
        if (nLock != 0) {
            return ErrNo(errno, "Failed to lock", sPath);
        }
        struct stat stPath;
        if (::fstat(fd.get(), &st) != 0) {
            return ErrNo(errno, "Failed to examine", sPath);
        }
        if (!S_ISREG(st.st_mode)) {
            return FXErrorUtil::ErrorErrNo(NETCNFG_LOC, EINVAL, "'%s' is not a regular file", sPath.c_str());
        }
        if (::stat(sPath.c_str(), &stPath) == 0 && stPath.st_dev == st.st_dev && stPath.st_ino == st.st_ino) {
            return CLuError::Success();
        }
    }
    return FXErrorUtil::ErrorErrNo(NETCNFG_LOC, EAGAIN, "'%s' keeps being replaced", sPath.c_str());
}

// Replaces the file's text without ever leaving it half written: the new
// text goes to a temporary file beside it (same mode and, where allowed, the
// same owner), which is synced and renamed over the file. A failure on the
// way removes the temporary file and leaves the old file whole.
CLuError ReplaceFile(const std::string& sPath, const struct stat& st, const std::string& sText) {
    std::string sTemp = sPath + ".tmp.XXXXXX";
    Fd tmp(::mkostemp(&sTemp[0], O_CLOEXEC));
    if (tmp.get() < 0) {
        return ErrNo(errno, "Failed to create a temporary file beside", sPath);
    }
    CLuError err = CLuError::Success();
    if (::fchmod(tmp.get(), st.st_mode & 07777) != 0) {
        err = ErrNo(errno, "Failed to set the mode of", sTemp);
    }
    if (!err.IsError() && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
        // Only a privileged writer can keep another owner; the mode stays.
        if (::fchown(tmp.get(), st.st_uid, st.st_gid) != 0 &&
            ::fchown(tmp.get(), static_cast<uid_t>(-1), st.st_gid) != 0) {
            // Not allowed: the file becomes the writer's, with the old mode.
        }
    }
    if (!err.IsError()) {
        err = WriteAll(tmp.get(), sTemp, sText);
    }
    if (!err.IsError() && ::fsync(tmp.get()) != 0) {
        err = ErrNo(errno, "Failed to sync", sTemp);
    }
    if (!err.IsError()) {
        tmp.reset();
        if (::rename(sTemp.c_str(), sPath.c_str()) != 0) {
            err = ErrNo(errno, "Failed to replace", sPath);
        }
    }
    if (err.IsError()) {
        tmp.reset();
        ::unlink(sTemp.c_str());
        return err;
    }
    // The rename itself reaches the disk with the directory.
    const std::size_t nSlash = sPath.rfind('/');
    const std::string sDir = nSlash == std::string::npos ? "." : (nSlash == 0 ? "/" : sPath.substr(0, nSlash));
    Fd dir(::open(sDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0 && ::fsync(dir.get()) != 0) {
        // The rename stands; only its durability is not confirmed.
    }
    return CLuError::Success();
}

// The configured wait in milliseconds. The seconds come from the host
// configuration: a value too large for the host sleep waits as long as the
// sleep allows instead of wrapping round to a short wait.
unsigned int RetryWaitMilliseconds(int nSeconds) {
    const std::uint64_t nMs = static_cast<std::uint64_t>(nSeconds < 1 ? 1 : nSeconds) * 1000u;
    return nMs > std::numeric_limits<unsigned int>::max() ? std::numeric_limits<unsigned int>::max()
                                                          : static_cast<unsigned int>(nMs);
}

void CopyText(char* pDest, std::size_t nSize, const std::string& sText) {
    std::size_t n = sText.size() < nSize - 1 ? sText.size() : nSize - 1;
    std::memcpy(pDest, sText.data(), n);
    pDest[n] = '\0';
}

}  // namespace

const char* OMSYMAPISession::AccessModeText(int nMode) {
    switch (nMode) {
        case 0: return "READ";
        case 1: return "WRITE";
        case 2: return "NONE";
        case 3: return "NOWRITE";
        case 4: return "WRITE_WAIT";
        default: return "Unknown";
    }
}

std::string OMSYMAPISession::NetCnfgPath() {
    std::string sPath;
    if (OMPlatformInfo().getString("EventManager", "SYMAPI_NETCNFG_PATH", sPath) && !sPath.empty()) {
        return sPath;
    }
    return kStandardNetCnfgPath;
}

OMSYMAPISession::OMSYMAPISession(_OMSYMAPISessionInfo& info) { Initialize(info); }

OMSYMAPISession::~OMSYMAPISession() { DeInitialize(); }

int OMSYMAPISession::Initialize(_OMSYMAPISessionInfo& info) {
    m_bInitialized = false;
    m_pLogger = info.pLogger;
    m_pFunctions = info.pFunctions;
    if (m_pHandle == nullptr) {
        m_pHandle = new symapi_session_t(0);
    }
    *m_pHandle = 0;
    m_nState = STATE_NOT_STARTED;
    m_info = info;
    m_nSymAPIErrCode = 0;
    m_sSymapiServer = info.sSymapiServer;
    m_bServerRefused = false;
    m_bInitialized = true;

    int nValue = 300;
    if (GetRegInt(nullptr, "nSymmDBLockRetryAttempts", &nValue) && nValue < 1) {
        nValue = 1;
    }
    m_nRetryAttempts = nValue;

    nValue = 1;
    if (GetRegInt(nullptr, "nSymmDBLockRetryWaitSecs", &nValue) && nValue < 1) {
        nValue = 1;
    }
    m_nRetryWaitSecs = nValue;

    nValue = 0;
    if (GetRegInt(nullptr, "bSymmDBLockBlocking", &nValue)) {
        m_nBlocking = nValue == 1 ? 1 : 0;
    } else {
        m_nBlocking = 0;
    }

    if (!m_sSymapiServer.empty()) {
        return UpdateNetCnfg();
    }
    return 0;
}

void OMSYMAPISession::LogRefusedServerName(const char* szTag) {
    // The name itself is not logged: it may hold line breaks of its own.
    OmSymLog(m_pLogger, 2, szTag,
             "Invalid SYMAPI Remote Server name: it must be 1 to %d characters without blanks or line breaks",
             static_cast<int>(kNetCnfgLineMax - std::strlen("SYMAPI_SERVER  -  TCPIP  -    2707  NONSECURE")));
}

int OMSYMAPISession::UpdateNetCnfg() {
    const std::string sPath = NetCnfgPath();
    char szLine[80];
    int nLen = std::snprintf(szLine, sizeof(szLine), "SYMAPI_SERVER  -  TCPIP  -  %s  2707  NONSECURE",
                             m_sSymapiServer.c_str());
    // A name with blanks or line breaks would split the entry or add lines of
    // its own; a name too long for the line would leave the entry without its
    // port. A refused name also refuses the session: connecting remotely
    // through whatever entry the file already holds would reach a server
    // nobody asked for.
    if (!IsValidServerName(m_sSymapiServer) || nLen < 0 ||
        static_cast<std::size_t>(nLen) > kNetCnfgLineMax) {
        LogRefusedServerName(kInitializeTag);
        m_bServerRefused = true;
        m_nSymAPIErrCode = EINVAL;
        return 1;
    }
    OmSymLog(m_pLogger, 0, kInitializeTag, "Using SYMAPI Remote Server '%s'", m_sSymapiServer.c_str());
    OmSymLog(m_pLogger, 0, kInitializeTag, "Modifying netcnfg file '%s'", sPath.c_str());

    // The file is rewritten under an exclusive lock (two sessions starting at
    // once would otherwise lose each other's lines) and replaced through a
    // temporary file, so that an interrupted rewrite never loses the lines it
    // keeps.
    // A configuration file reached through a symbolic link is replaced where
    // it really lives; the link stays a link.
    std::string sTarget = sPath;
    if (char* szReal = ::realpath(sPath.c_str(), nullptr)) {
        sTarget = szReal;
        std::free(szReal);
    }
    Fd file;
    struct stat st;
    CLuError err = OpenLocked(sTarget, file, st);
    if (err.IsError()) {
        OmSymLog(m_pLogger, 2, kInitializeTag, "Failed to open '%s' (Error: %s)", sPath.c_str(), err.AsString());
        m_nSymAPIErrCode = err.GetErrorCode();
        return 1;
    }

    std::string sText;
    err = ReadWhole(file.get(), sTarget, sText);
    if (!err.IsError()) {
        err = ReplaceFile(sTarget, st, ReplaceServerLine(sText, std::string(szLine, static_cast<std::size_t>(nLen))));
    }
    if (err.IsError()) {
        OmSymLog(m_pLogger, 2, kInitializeTag, "Failed to write to '%s' (Error: %s)", sPath.c_str(),
                 err.AsString());
        m_nSymAPIErrCode = err.GetErrorCode();
        return 1;
    }
    OmSymLog(m_pLogger, 0, kInitializeTag, "File 'netcnfg' modified successfully");
    return 0;
}

int OMSYMAPISession::DeInitialize() {
    TerminateSession(false);
    delete m_pHandle;
    m_pHandle = nullptr;
    m_pFunctions = nullptr;
    m_nState = STATE_NOT_STARTED;
    m_nSymAPIErrCode = 0;
    m_bInitialized = false;
    return 0;
}

int OMSYMAPISession::StartSession() {
    if (!m_bInitialized) {
        OmSymLog(m_pLogger, 2, kStartTag, "SYMAPI is not initialized");
        return 4;
    }
    if (m_nState == STATE_ACTIVE) {
        OmSymLog(m_pLogger, 0, kStartTag, "SymInit not called as session is active");
        return 0;
    }
    if (m_bServerRefused) {
        LogRefusedServerName(kStartTag);
        return 1;
    }
    if (m_info.eAccessMode == 2) {
        OmSymLog(m_pLogger, 2, kStartTag, "Session access mode is invalid [%s]", GetAccessModeText());
        return 1;
    }
    // A session of this process whose end failed still holds the database
    // lock: it is ended first, never waited for as if another user held it.
    if (m_nState == STATE_END_FAILED) {
        const int nEnd = EndKeptSession();
        if (nEnd != 0) {
            m_nSymAPIErrCode = nEnd;
            OmSymLog(m_pLogger, 2, kStartTag,
                     "SYMAPI - SymExit() failed with error (%d) again: the session this process holds keeps the "
                     "SYMAPI DB lock, no new session is started",
                     nEnd);
            return 2;
        }
        OmSymLog(m_pLogger, 1, kStartTag, "Ended the earlier session of this process whose SymExit() had failed");
        m_nState = STATE_NOT_STARTED;
    }
    if (m_info.eAccessMode == 1 && m_nBlocking == 1) {
        m_info.eAccessMode = static_cast<OMSYMAPIAccessMode>(4);
        OmSymLog(m_pLogger, 0, kStartTag, "SymInit acquiring [%s] lock on SYMAPI DB", GetAccessModeText());
    }
    syminit_accmode_t eSymMode{};
    if (MapOMSYMToSYM<syminit_accmode_t>(OMSYMAPI_InitAccessModeMap, static_cast<int>(m_info.eAccessMode),
                                         eSymMode, false) != 0) {
        OmSymLog(m_pLogger, 2, kStartTag, "Invalid SYMAPI session access mode [%d] specified.",
                 static_cast<int>(m_info.eAccessMode));
        return 1;
    }

    symapi_init_record_t initRecord;
    std::memset(&initRecord, 0, sizeof(initRecord));
    initRecord.version = SYMAPI_INIT_RECORD_VERSION;
    if (!m_sSymapiServer.empty()) {
        initRecord.conn_mode = SYMAPI_INIT_CONN_REMOTE;
        CopyText(initRecord.server_service, sizeof(initRecord.server_service), kServerService);
    } else {
        initRecord.conn_mode = SYMAPI_INIT_CONN_LOCAL;
        CopyText(initRecord.local_text2, sizeof(initRecord.local_text2), m_info.sInitRecText2);
        CopyText(initRecord.local_text3, sizeof(initRecord.local_text3), m_info.sInitRecText3);
        CopyText(initRecord.local_text1, sizeof(initRecord.local_text1), m_info.sInitRecText1);
    }
    CopyText(initRecord.app_id, sizeof(initRecord.app_id), kApplicationId);

    for (int nAttempt = 1; nAttempt <= m_nRetryAttempts; ++nAttempt) {
        m_nSymAPIErrCode = m_pFunctions->SymInitV(m_info.sSymInitText.c_str(), eSymMode, m_pHandle, &initRecord,
                                                  m_info.sAppVendor.c_str(), kInterfaceVersion);
        if (m_nSymAPIErrCode == 0) {
            if (nAttempt > 1) ForgetSymapiCallFailure();  // the lock answers before were waited out
            if (eSymMode == 1 || eSymMode == 4) {
                OmSymLog(m_pLogger, 0, kStartTag, "SymInit acquired [%s] lock to SYMAPI DB", GetAccessModeText());
            }
            m_nState = STATE_ACTIVE;
            break;
        }
        if (m_nSymAPIErrCode != kDbLockedCode) {
            OmSymLog(m_pLogger, 2, kStartTag, "SymInit failed with error [%d]", m_nSymAPIErrCode);
            m_nState = STATE_FAILED;
            return 2;
        }
        if (m_nRetryAttempts <= 10 || nAttempt % 10 == 0 || nAttempt == m_nRetryAttempts) {
            OmSymLog(m_pLogger, 0, kStartTag, "Attempt [%d of %d] waiting for [%s] lock on SYMAPI DB, retrying...",
                     nAttempt, m_nRetryAttempts, GetAccessModeText());
        }
        m_nState = STATE_FAILED;
        LUSLEEP_InTeRnAl(RetryWaitMilliseconds(m_nRetryWaitSecs), __FILE__, __LINE__);
    }
    return m_nState == STATE_ACTIVE ? 0 : 2;
}

int OMSYMAPISession::TerminateSession(bool /*bUnused*/) {
    if (!m_bInitialized) {
        OmSymLog(m_pLogger, 2, kTerminateTag, "SYMAPI is not initialized");
        return 4;
    }
    if (m_nState != STATE_ACTIVE && m_nState != STATE_END_FAILED) {
        OmSymLog(m_pLogger, 0, kTerminateTag, "SYMAPI - SymExit() not called as session state is (%d)", m_nState);
        return 1;
    }
    m_nSymAPIErrCode = m_nState == STATE_END_FAILED ? EndKeptSession() : m_pFunctions->SymExit(*m_pHandle, 0);
    if (m_nSymAPIErrCode != 0) {
        OmSymLog(m_pLogger, 2, kTerminateTag, "SYMAPI - SymExit() failed with error (%d)", m_nSymAPIErrCode);
        // The handle is kept: the next start (or the object's end) ends the
        // session before anything else. No call is made on it meanwhile.
        m_nState = STATE_END_FAILED;
        m_info.eAccessMode = static_cast<OMSYMAPIAccessMode>(2);
        return 2;
    }
    if (m_info.eAccessMode == 1 || m_info.eAccessMode == 4) {
        OmSymLog(m_pLogger, 0, kTerminateTag, "SymExit released [%s] lock to SYMAPI DB", GetAccessModeText());
    }
    m_nState = STATE_NOT_STARTED;
    m_info.eAccessMode = static_cast<OMSYMAPIAccessMode>(2);
    return 0;
}

int OMSYMAPISession::EndKeptSession() {
    const int nEnd = m_pFunctions->SymExit(*m_pHandle, 0);
    if (nEnd == SYMAPI_C_INVALID_HANDLE) {
        // The library ended the session itself when its end failed: nothing
        // is held any more. The failure named stays the first end's.
        ForgetSymapiCallFailure();
        OmSymLog(m_pLogger, 0, kStartTag, "The earlier session of this process whose SymExit() had failed is gone");
        return 0;
    }
    return nEnd;
}

bool OMSYMAPISession::IsHandleValid() const { return m_pHandle != nullptr && m_nState == STATE_ACTIVE; }

void OMSYMAPISession::SetAccessMode(OMSYMAPIAccessMode eMode) { m_info.eAccessMode = eMode; }

OMSYMAPIAccessMode OMSYMAPISession::GetAccessMode() const { return m_info.eAccessMode; }

const char* OMSYMAPISession::GetAccessModeText() const { return AccessModeText(static_cast<int>(m_info.eAccessMode)); }

symapi_session_t OMSYMAPISession::GetSessionHandle() const { return m_pHandle != nullptr ? *m_pHandle : 0; }

_OMSYMAPIERRORInfo OMSYMAPISession::GetErrorMessage(int nError) {
    if (!m_bInitialized) {
        OmSymLog(m_pLogger, 2, kErrorTag, "SYMAPI is not initialized");
        return _OMSYMAPIERRORInfo(nError, "Internal error");
    }
    if (nError == 2 && m_pFunctions != nullptr && m_pFunctions->SymErrorSymbol.IsBound()) {
        return _OMSYMAPIERRORInfo(m_nSymAPIErrCode, m_pFunctions->SymErrorSymbol(m_nSymAPIErrCode));
    }
    return _OMSYMAPIERRORInfo(nError, "Internal error");
}
