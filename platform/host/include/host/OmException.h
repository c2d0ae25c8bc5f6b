// The host's exception, thrown by the device tree and SCSI pass-through and
// caught by the plug-in around those calls.
//
//   throw OmException("OmSnapUtils::inquiry", err.AsString(), "OmSnapVMAX/OmSnapUtils", __LINE__, -1);
#pragma once

#include <exception>
#include <string>

class OmException : public std::exception {
public:
    OmException(const char* tag, const std::string& message, const char* unit, int line, int code = -1);

    // "<message>" as given.
    const char* getMessage() const { return message_.c_str(); }
    const char* getTag() const { return tag_.c_str(); }
    const char* getUnit() const { return unit_.c_str(); }
    int getLine() const { return line_; }
    int getCode() const { return code_; }
    // "<tag>: <message> (<unit>:<line>)".
    const char* what() const noexcept override { return full_.c_str(); }

private:
    std::string tag_;
    std::string message_;
    std::string unit_;
    int line_;
    int code_;
    std::string full_;
};
