/*
 * The handler only sets a flag that interrupted() reads. A second signal while the flag is set
 * restores the default action and raises it again, which ends the process.
 */
#include "cli/interrupt.h"

#include <csignal>

#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void on_signal(int signal) {
    // A second signal: the default action ends the process.
    if (g_interrupted != 0) {
        std::signal(signal, SIG_DFL);
        raise(signal);
        return;
    }
    g_interrupted = 1;
}

}  // namespace

void install_interrupt_handler() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a sleeping poll loop wakes at once
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool interrupted() { return g_interrupted != 0; }
