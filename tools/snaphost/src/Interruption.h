// What an interrupt (SIGINT, SIGTERM) does while a run's call is under way.
// The first lets the call finish, so that what it did to the array is kept
// in the state file and the catalogue, and says so on standard error at
// once; a second ends the process as the signal would, after one line that
// names the step left under way (the state file marks it: show says so)
// and the command that goes on from there.
#pragma once

#include <csignal>
#include <string>

namespace snaphost {

class InterruptGuard {
public:
    // `step`: what is under way ("revertSnaps", "smis run SnapCreate");
    // `again`: the command line that runs it again.
    InterruptGuard(const std::string& step, const std::string& again);
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    // The signal that interrupted the call, 0 when none did.
    int signal() const;
    // The exit status of an interrupted run: 128 + the signal.
    int exitStatus() const { return 128 + signal(); }
    // The line said once the interrupted call's outcome is kept.
    std::string afterLine(const std::string& show) const;

private:
    std::string step_;
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

}  // namespace snaphost
