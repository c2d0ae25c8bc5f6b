/*
 * Lets a call finish after one interrupt and makes a second one end the process. The constructor
 * builds both messages, then installs one handler for SIGINT and SIGTERM; the destructor puts the
 * previous dispositions back. Handler and object meet in file-wide variables, so two guards must
 * not be alive at once: the later one would overwrite the earlier one's texts and clear its
 * signal.
 */
#include "Interruption.h"

#include <unistd.h>

#include <cstring>

namespace snaphost {

namespace {

// What the handler reads: written before it is installed, never after.
volatile std::sig_atomic_t g_signal = 0;
char g_first[1024];
std::size_t g_firstLength = 0;
char g_second[2048];
std::size_t g_secondLength = 0;

void setText(char* buffer, std::size_t size, std::size_t& length, const std::string& text) {
    // Keeps at most size - 1 bytes, 1023 for g_first. A text that fills them has its last byte
    // turned into a newline, so a cut message still ends its line.
    length = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    if (length > 0 && length == size - 1) buffer[length - 1] = '\n';
}

// Only async-signal-safe calls: write, sigaction, raise.
extern "C" void onInterrupt(int sig) {
    // The two signals share one count: SIGINT followed by SIGTERM takes the second path.
    if (g_signal == 0) {
        g_signal = sig;
        if (::write(STDERR_FILENO, g_first, g_firstLength) < 0) {
        }
        return;
    }
    if (::write(STDERR_FILENO, g_second, g_secondLength) < 0) {
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    // Blocked while the handler runs: delivered, with its default action,
    // as it returns.
    ::raise(sig);
}

}  // namespace

InterruptGuard::InterruptGuard(const std::string& step, const std::string& again) : step_(step) {
    g_signal = 0;
    setText(g_first, sizeof g_first, g_firstLength,
            "snaphost: interrupted during " + step +
                ": the call under way is let finish, so that what it did is kept (interrupt again to end at once)\n");
    setText(g_second, sizeof g_second, g_secondLength,
            "snaphost: ended during " + step + ": the state file shows " + step +
                " under way and the snapshots' status from before it; what it did on the array is unknown: "
                "run it again to finish it: " + again + "\n");
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    // Each signal is held back while the other is handled, so the handler cannot interrupt itself
    // between testing and setting g_signal.
    sigaddset(&sa.sa_mask, SIGINT);
    sigaddset(&sa.sa_mask, SIGTERM);
    ::sigaction(SIGINT, &sa, &oldInt_);
    ::sigaction(SIGTERM, &sa, &oldTerm_);
}

InterruptGuard::~InterruptGuard() {
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
}

int InterruptGuard::signal() const { return g_signal; }

std::string InterruptGuard::afterLine(const std::string& show) const {
    return "interrupted during " + step_ + " (" + (signal() == SIGINT ? "SIGINT" : "SIGTERM") +
           "): the call finished and its outcome is kept (above); see it with " + show +
           ", then run again where a snapshot did not reach the step's status";
}

}  // namespace snaphost
