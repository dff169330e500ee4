#include "core/stop_signal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "core/errors.hpp"
#include "core/start_thread.hpp"

namespace velquin {

namespace {

// Read and written by the handlers: lock-free atomics only.
std::atomic<int> noted{0};
std::atomic<int> second{0};
std::atomic<int> guards{0};
std::atomic<bool> let_go_done{false};
std::atomic<int> wake_fd{-1};
std::atomic<int> end_status{0};
std::atomic<bool> have_timer{false};
// Taken only with the stop signals blocked in the taker, so a handler never waits for a thread
// it interrupted.
std::atomic_flag timer_lock = ATOMIC_FLAG_INIT;
timer_t end_timer{};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// What ends the process once its time is up: a signal no one else here uses (the window
// library's start has SIGALRM).
constexpr int kEndTimerSignal = SIGVTALRM;

[[noreturn]] void die_by(int sig) {
    signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    _exit(128 + sig);
}

[[noreturn]] void end_now() {
    const int status = end_status.load();
    const int sig = noted.load();
    _exit(status == 0 && sig != 0 ? 128 + sig : status);
}

// The end's timer fires `limit` from now, unless it fires sooner already. Async-signal-safe.
void arm_end_timer(std::chrono::milliseconds limit) {
    if (!have_timer.load()) return;
    while (timer_lock.test_and_set(std::memory_order_acquire)) {
    }
    const long long wanted = std::chrono::nanoseconds(limit).count();
    itimerspec left{};
    timer_gettime(end_timer, &left);
    const long long now_left = left.it_value.tv_sec * 1000000000LL + left.it_value.tv_nsec;
    if (now_left == 0 || now_left > wanted) {
        itimerspec at{};
        at.it_value.tv_sec = static_cast<time_t>(wanted / 1000000000LL);
        at.it_value.tv_nsec = static_cast<long>(wanted % 1000000000LL);
        timer_settime(end_timer, 0, &at, nullptr);
    }
    timer_lock.clear(std::memory_order_release);
}

void poke(int fd) {
    const char byte = 1;
    (void)!write(fd, &byte, 1);
}

extern "C" void on_end_timer(int) {
    if (const int sig = second.load()) die_by(sig);
    end_now();
}

extern "C" void on_stop_signal(int sig) {
    const int fd = wake_fd.load();
    int none = 0;
    if (noted.compare_exchange_strong(none, sig)) {
        arm_end_timer(STOP_LIMIT);
        if (fd >= 0)
            poke(fd);
        else if (guards.load() > 0)
            _exit(128 + sig);
        return;
    }
    // Asked again while the end runs: the user will not wait for it, only for the letting go.
    if (fd >= 0 && !let_go_done.load()) {
        int zero = 0;
        second.compare_exchange_strong(zero, sig);
        arm_end_timer(SECOND_SIGNAL_LIMIT);
        poke(fd);
        return;
    }
    // The signal is blocked while this runs, so it ends the process as soon as the handler returns.
    signal(sig, SIG_DFL);
    raise(sig);
}

void wait_for_poke(int fd) {
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    char bytes[64];
    while (::read(fd, bytes, sizeof bytes) > 0) {
    }
}

void watch(int fd, const std::function<void()>& let_go) {
    while (!noted.load()) wait_for_poke(fd);
    try {
        let_go();
    } catch (...) {
        // Whatever could not be let go, the end goes on: nothing more can be done for it here.
    }
    let_go_done = true;
    for (;;) {
        if (const int sig = second.load()) die_by(sig);
        if (guards.load() > 0) _exit(128 + noted.load());
        wait_for_poke(fd);
    }
}

}  // namespace

void install_stop_signal_handler() {
    struct sigaction ends {};
    ends.sa_handler = on_end_timer;
    sigemptyset(&ends.sa_mask);
    sigaction(kEndTimerSignal, &ends, nullptr);
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = kEndTimerSignal;
    if (!have_timer && timer_create(CLOCK_MONOTONIC, &event, &end_timer) == 0) have_timer = true;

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

void ignore_write_signals() {
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

void start_stop_watcher(std::function<void()> let_go) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw RuntimeError{"Could not start the stop watcher", std::generic_category().message(errno)};
    start_thread("stop watcher", [fd = fds[0], let_go = std::move(let_go)] { watch(fd, let_go); }).detach();
    wake_fd = fds[1];
    // A stop noted before the watcher could hear it.
    if (noted.load()) poke(fds[1]);
}

int stop_signal() { return noted.load(); }

int status_after_stop(int status) {
    const int sig = stop_signal();
    return status == 0 && sig != 0 ? 128 + sig : status;
}

void end_within(std::chrono::milliseconds limit, int status) {
    end_status = status;
    sigset_t stops, before;
    sigemptyset(&stops);
    for (int sig : kStopSignals) sigaddset(&stops, sig);
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    arm_end_timer(limit);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

StopEndsAtOnce::StopEndsAtOnce() {
    guards.fetch_add(1);
    if (const int sig = noted.load()) {
        // The watcher lets go first; the end's timer bounds that wait.
        while (wake_fd.load() >= 0 && !let_go_done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        _exit(128 + sig);
    }
}
StopEndsAtOnce::~StopEndsAtOnce() { guards.fetch_sub(1); }

void note_stop_for_tests(int signal) { noted = signal; }

}  // namespace velquin
