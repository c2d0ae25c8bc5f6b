// Runs a program and captures what it prints.
//
// No shell is involved: the command is split into arguments at blanks, with
// "..." and '...' grouping and a backslash making the next character literal
// (outside single quotes). Nothing else is special: ; | & $( ) ` > < * are
// passed to the program as ordinary characters. The first argument is the
// program, looked up in PATH when it holds no '/'.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class OmProcess {
public:
    // Runs the command and waits for it. Returns its exit status (0 =
    // success), 128 + signal when it was killed, or -1 when it could not be
    // run at all (empty or malformed command, program not found...: the
    // reason is in errorText). timeoutSeconds > 0 kills the program after
    // that time (result 124, "timed out" in errorText). mergeError true
    // appends the program's standard error to output instead of errorText.
    // Each captured text is limited to kMaxOutput bytes; the rest is dropped.
    static int system(const std::string& command, std::string& output, std::string& errorText,
                      int timeoutSeconds = 0, bool mergeError = false);

    // The argument split used by system(); false with a reason on an
    // unterminated quote.
    static bool splitCommand(const std::string& command, std::vector<std::string>& args, std::string* error = nullptr);

    static constexpr std::size_t kMaxOutput = 16 * 1024 * 1024;
};
