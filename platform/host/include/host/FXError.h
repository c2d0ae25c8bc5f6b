// Error helpers of the host framework: a code location, printf-style string
// formatting and the builders of error records (CLuError, host/LuUtils.h).
//
//   CLuError e = FXErrorUtil::ErrorErrNo(FX_CODE_LOCATION("LuUtils/LuLibrary"), 14,
//                                        "Failed to load module %s:%s", path, dlerror());
//   std::string name = FXString::Format("lib%s.so", "symapi64");
#pragma once

#include <cstdarg>
#include <string>

class CLuError;

// Where an error was raised: source unit (file), function and line.
class FXCodeLocation {
public:
    FXCodeLocation() = default;
    FXCodeLocation(const char* file, const char* function, int line);

    const std::string& File() const { return file_; }
    const std::string& Function() const { return function_; }
    int Line() const { return line_; }
    // "file:line (function)", or "" for an empty location.
    std::string AsString() const;
    bool IsEmpty() const { return file_.empty() && function_.empty() && line_ == 0; }

private:
    std::string file_;
    std::string function_;
    int line_ = 0;
};

// The location of the expression, with the given unit name as file.
#define FX_CODE_LOCATION(unit) FXCodeLocation((unit), __func__, __LINE__)

class FXString {
public:
    // printf into a new string (any length).
    static std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    static std::string FormatV(const char* fmt, va_list args);
};

class FXErrorUtil {
public:
    // Error records carrying a code, the formatted message and the location.
    // ErrorErrNo is for POSIX errno-style codes, ErrorWin32 for the host's
    // Win32-style codes; both give CLuError::IsError() == true.
    static CLuError ErrorErrNo(const FXCodeLocation& where, int code, const char* fmt, ...)
        __attribute__((format(printf, 3, 4)));
    static CLuError ErrorWin32(const FXCodeLocation& where, int code, const char* fmt, ...)
        __attribute__((format(printf, 3, 4)));
    // An errno-style error whose message is strerror(code).
    static CLuError FromErrNo(const FXCodeLocation& where, int code);
};
