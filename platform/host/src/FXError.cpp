/*
 * Builds error values that carry a kind, a code, a message and the code location they came from.
 * The variadic functions start an argument list, hand it to FormatV, which leaves the expansion to
 * HostLog, and end it before they return.
 */
#include "host/FXError.h"

#include <cstdio>
#include <cstring>

#include "host/HostLog.h"
#include "host/LuUtils.h"

FXCodeLocation::FXCodeLocation(const char* file, const char* function, int line)
    : file_(file ? file : ""), function_(function ? function : ""), line_(line) {}

std::string FXCodeLocation::AsString() const {
    if (IsEmpty()) return std::string();
    return file_ + ":" + std::to_string(line_) + " (" + function_ + ")";
}

std::string FXString::FormatV(const char* fmt, va_list args) {
    return OMSO::HostLog::vformat(fmt, args);
}

std::string FXString::Format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = FormatV(fmt, ap);
    va_end(ap);
    return s;
}

CLuError FXErrorUtil::ErrorErrNo(const FXCodeLocation& where, int code, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string msg = FXString::FormatV(fmt, ap);
    va_end(ap);
    return CLuError(CLuError::kErrNo, code, msg, where);
}

CLuError FXErrorUtil::ErrorWin32(const FXCodeLocation& where, int code, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string msg = FXString::FormatV(fmt, ap);
    va_end(ap);
    return CLuError(CLuError::kWin32, code, msg, where);
}

CLuError FXErrorUtil::FromErrNo(const FXCodeLocation& where, int code) {
    // The text follows the code passed in, not errno, which may have changed since.
    return CLuError(CLuError::kErrNo, code, std::strerror(code), where);
}
