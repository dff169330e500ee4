#include "core/stop_signal.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace velquin {

namespace {

// Read and written by the handler: lock-free atomics only.
std::atomic<int> noted{0};
std::atomic<bool> at_once{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void on_stop_signal(int sig) {
    int none = 0;
    if (noted.compare_exchange_strong(none, sig)) {
        if (at_once) _exit(128 + sig);
        return;
    }
    // Asked again while the orderly end runs: the user will not wait for it. The signal is
    // blocked while this runs, so it ends the process as soon as the handler returns.
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

void install_stop_signal_handler() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (int sig : kStopSignals) sigaddset(&action.sa_mask, sig);
    action.sa_flags = SA_RESTART;
    for (int sig : kStopSignals) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(sig, &action, nullptr);
    }
}

int stop_signal() { return noted.load(); }

int status_after_stop(int status) {
    const int sig = stop_signal();
    return status == 0 && sig != 0 ? 128 + sig : status;
}

StopEndsAtOnce::StopEndsAtOnce() { at_once = true; }
StopEndsAtOnce::~StopEndsAtOnce() { at_once = false; }

void note_stop_for_tests(int signal) { noted = signal; }

}  // namespace velquin
