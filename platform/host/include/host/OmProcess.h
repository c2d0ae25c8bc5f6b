// Runs a program and captures what it prints.
//
// No shell is ever involved. Two forms:
//
//  - system(command, ...): the command text is split into arguments at
//    blanks, with "..." and '...' grouping and a backslash making the next
//    character literal (outside single quotes). Nothing else is special:
//    ; | & $( ) ` > < * are passed to the program as ordinary characters.
//
//  - run(argv, ...): the argument vector is used exactly as given, never
//    split or re-read: blanks, quotes and ";" inside an argument stay in it.
//    The options add text for the program's standard input, a time-out in
//    milliseconds, output caps and environment changes.
//
// In both the first argument is the program, looked up in PATH when it
// holds no '/'. The program runs in a process group of its own; a time-out
// kills that whole group (SIGKILL) and the program is always reaped before
// the call returns.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

class OmProcess {
public:
    // Longest text captured from each of standard output and standard error
    // by default; the rest is read and dropped.
    static constexpr std::size_t kMaxOutput = 16 * 1024 * 1024;

    // Exit status of a run that timed out.
    static constexpr int kTimedOut = 124;

    struct Options {
        // Written to the program's standard input, which is then closed. The
        // program gets /dev/null as standard input when hasInput is false.
        std::string input;
        bool hasInput = false;
        // > 0: the program (and its process group) is killed after this many
        // milliseconds; the result is kTimedOut.
        long long timeoutMs = 0;
        // true: standard error is appended to output instead of errorText.
        bool mergeError = false;
        // Caps of the captured texts.
        std::size_t maxOutput = kMaxOutput;
        std::size_t maxError = kMaxOutput;
        // Environment of the program: the caller's, without unsetEnv, with
        // setEnv on top.
        std::vector<std::string> unsetEnv;
        std::map<std::string, std::string> setEnv;
        // true: when the program ends, whatever is still running in its
        // process group is killed too (nothing it started outlives the call).
        bool killGroup = false;
    };

    // What happened besides the exit status.
    struct Info {
        bool timedOut = false;
        bool outputCut = false;  // standard output went beyond its cap
        bool errorCut = false;   // standard error went beyond its cap
        bool inputCut = false;   // the program closed its standard input before reading all
        int pid = -1;
    };

    // Runs the command and waits for it. Returns its exit status (0 =
    // success), 128 + signal when it was killed, or -1 when it could not be
    // run at all (empty or malformed command, program not found...: the
    // reason is in errorText). timeoutSeconds > 0 kills the program after
    // that time (result 124, "timed out" in errorText). mergeError true
    // appends the program's standard error to output instead of errorText.
    // Each captured text is limited to kMaxOutput bytes; the rest is dropped.
    static int system(const std::string& command, std::string& output, std::string& errorText,
                      int timeoutSeconds = 0, bool mergeError = false);

    // The argument-vector form with the same capture, caps and time-out.
    static int run(const std::vector<std::string>& argv, std::string& output, std::string& errorText,
                   int timeoutSeconds = 0, bool mergeError = false);

    // The argument-vector form with standard input, a time-out in
    // milliseconds, caps and environment changes. Results as system(); info
    // (optional) tells a time-out and cut texts apart.
    static int run(const std::vector<std::string>& argv, const Options& options, std::string& output,
                   std::string& errorText, Info* info = nullptr);

    // The argument split used by system(); false with a reason on an
    // unterminated quote.
    static bool splitCommand(const std::string& command, std::vector<std::string>& args, std::string* error = nullptr);
};
