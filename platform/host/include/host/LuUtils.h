// Host utility library: error records, files, strings, paths and sleeping.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "host/FXError.h"

// An error record: success, or a code with a message and a code location.
class CLuError {
public:
    enum Kind { kNone = 0, kErrNo = 1, kWin32 = 2 };

    CLuError() = default;  // success
    CLuError(Kind kind, int code, const std::string& message, const FXCodeLocation& where = FXCodeLocation());

    static CLuError Success() { return CLuError(); }

    bool IsError() const { return kind_ != kNone; }
    bool IsSuccess() const { return kind_ == kNone; }
    int GetErrorCode() const { return code_; }
    Kind GetKind() const { return kind_; }
    // The message ("Success" for success); valid while the record lives.
    const char* AsString() const { return kind_ == kNone ? "Success" : message_.c_str(); }
    const FXCodeLocation& GetLocation() const { return where_; }

private:
    Kind kind_ = kNone;
    int code_ = 0;
    std::string message_;
    FXCodeLocation where_;
};

// A POSIX file. Flags and mode are the POSIX open(2) values (2 = O_RDWR,
// 0x41 = O_WRONLY|O_CREAT, mode 0x1ff = 0777 before the umask). The file is
// closed by Close() or by the destructor.
class CLuFile {
public:
    CLuFile() = default;
    ~CLuFile();
    CLuFile(const CLuFile&) = delete;
    CLuFile& operator=(const CLuFile&) = delete;

    CLuError Open(const char* path, int flags, int mode);
    // Writes all len bytes at the current position (retrying short writes);
    // *written (optional) receives the bytes written.
    CLuError Write(const void* data, std::size_t len, std::size_t* written = nullptr);
    // Reads up to len bytes; *got receives the count (0 at the end).
    CLuError Read(void* data, std::size_t len, std::size_t* got);
    // Truncates the file to length bytes; -1 truncates at the current position.
    CLuError Truncate(long long length);
    CLuError Seek(long long offset);  // from the start
    CLuError Close();                 // success when nothing is open
    bool IsOpen() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    std::string path_;
};

// A host string.
class CLuString {
public:
    CLuString() = default;
    CLuString(const char* text) : s_(text ? text : "") {}
    CLuString(const std::string& text) : s_(text) {}

    // Never null: an empty string yields "".
    const char* c_str() const { return s_.c_str(); }
    const std::string& str() const { return s_; }
    std::size_t length() const { return s_.size(); }
    bool empty() const { return s_.empty(); }

    // Splits the string into items at the separator.
    //   - openQuote ... closeQuote groups characters (the separator inside
    //     is literal); the quotes themselves are not part of the item;
    //   - the escape character makes the next character literal, inside and
    //     outside quotes (a trailing lone escape is kept as is);
    //   - blanks (space, tab) around an unquoted item are removed;
    //   - an unterminated quote runs to the end of the string;
    //   - keepEmpty false drops empty items ("a,,b" gives a and b; "" and ","
    //     give none); keepEmpty true keeps them ("a,,b" gives a, "", b).
    // Items are appended to out; the result is the number appended.
    int Tokenize(std::vector<std::string>& out, char openQuote, char closeQuote, char escape, char separator,
                 bool keepEmpty) const;
    int Tokenize(std::list<std::string>& out, char openQuote, char closeQuote, char escape, char separator,
                 bool keepEmpty) const;

private:
    std::string s_;
};

class CLuPath {
public:
    // True when something exists at the path (file, directory, device...).
    static bool Exists(const char* path);
    static bool Exists(const std::string& path) { return Exists(path.c_str()); }
};

// The host sleep. Sleeps for real, unless the host configuration sets
// "VirtualSleep" = 1 in section "OMSOHost" (or OMSO::HostSleep::setVirtual
// says so): then the call is recorded, the virtual clock advances by the
// milliseconds, the sleep hook (if any) runs, and it returns at once.
void LUSLEEP_InTeRnAl(unsigned int milliseconds, const char* sourceFile, int line);
#define LUSLEEP(ms) LUSLEEP_InTeRnAl((ms), __FILE__, __LINE__)

namespace OMSO {

struct SleepCall {
    unsigned int milliseconds = 0;
    std::string file;
    int line = 0;
};

// Control of the host sleep (process-wide, thread-safe).
class HostSleep {
public:
    // Forces virtual (true) or real (false) sleeping, overriding the
    // configuration; clearOverride() returns to the configuration.
    static void setVirtual(bool on);
    static void clearOverride();
    static bool isVirtual();

    // Virtual sleeps recorded since the last reset, and their total.
    static std::vector<SleepCall> calls();
    static unsigned long long virtualNowMs();
    // Forgets the recorded calls and sets the virtual clock to 0.
    static void reset();

    // Called after every virtual sleep with its milliseconds (for example to
    // let a simulator move on). Empty function = none.
    static void setHook(std::function<void(unsigned int)> hook);
};

}  // namespace OMSO
