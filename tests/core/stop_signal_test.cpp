// The stop signals in a process of their own each (death tests): what is held is let go at the
// first signal before anything else and never cut short by a second one, which still ends the
// process soon; the first ends it within its limit wherever the program waits; a guarded wait
// ends at once, also when the signal came just before it; and writes that fail do not kill.
#include "core/stop_signal.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace velquin {
namespace {

using namespace std::chrono_literals;

class StopSignalTest : public ::testing::Test {
protected:
    // Each case forks a child that must not share the test's threads. A run under nohup starts
    // with SIGHUP ignored, which the handler rightly leaves so; the cases here want it to stop.
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        signal(SIGHUP, SIG_DFL);
    }
};

[[noreturn]] void wait_for_ever() {
    for (;;) pause();
}

void say(const char* text) { (void)!write(STDERR_FILENO, text, std::char_traits<char>::length(text)); }

// A wait that cannot look at the note: a signal noted before its guard is made ends it at once,
// as one that comes while the guard lives does.
TEST_F(StopSignalTest, AGuardMadeAfterTheSignalEndsTheProcessAtOnce) {
    EXPECT_EXIT(
        {
            install_stop_signal_handler();
            raise(SIGTERM);
            StopEndsAtOnce guard;
            say("went on\n");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(128 + SIGTERM), "^$");
    EXPECT_EXIT(
        {
            install_stop_signal_handler();
            StopEndsAtOnce guard;
            raise(SIGHUP);
            say("went on\n");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(128 + SIGHUP), "^$");
}

// The program is stuck somewhere that never looks at the note: what is held is let go all the
// same, first, and the process ends with the signal's status within the limit.
TEST_F(StopSignalTest, TheFirstSignalLetsGoAndEndsAStuckProgramWithinItsLimit) {
    EXPECT_EXIT(
        {
            install_stop_signal_handler();
            start_stop_watcher([] { say("let go\n"); });
            raise(SIGINT);
            wait_for_ever();
        },
        ::testing::ExitedWithCode(128 + SIGINT), "^let go\n$");
}

// A second signal while the letting go runs waits for it to finish, then ends the process as
// that signal does; one whose letting go never finishes still ends it.
TEST_F(StopSignalTest, ASecondSignalNeverCutsTheLettingGoShort) {
    EXPECT_EXIT(
        {
            install_stop_signal_handler();
            static std::atomic<bool> letting_go{false};
            start_stop_watcher([] {
                letting_go = true;
                std::this_thread::sleep_for(200ms);
                say("let go\n");
            });
            raise(SIGINT);
            while (!letting_go) std::this_thread::sleep_for(1ms);
            raise(SIGTERM);
            wait_for_ever();
        },
        ::testing::KilledBySignal(SIGTERM), "^let go\n$");
    EXPECT_EXIT(
        {
            install_stop_signal_handler();
            static std::atomic<bool> letting_go{false};
            start_stop_watcher([] {
                letting_go = true;
                wait_for_ever();
            });
            raise(SIGHUP);
            while (!letting_go) std::this_thread::sleep_for(1ms);
            raise(SIGINT);
            wait_for_ever();
        },
        ::testing::KilledBySignal(SIGINT), "^$");
}

// The end of a program that was not stopped from outside is bounded too, with its own status.
TEST_F(StopSignalTest, AnEndThatWaitsForEverEndsWithItsStatusAtTheLimit) {
    EXPECT_EXIT(
        {
            install_stop_signal_handler();
            end_within(100ms, 3);
            wait_for_ever();
        },
        ::testing::ExitedWithCode(3), "^$");
}

// Whether a write to a closed pipe and one past the file-size limit fail with their errors.
bool writes_fail_with_their_errors() {
    ignore_write_signals();
    int fds[2];
    if (pipe(fds) != 0) return false;
    close(fds[0]);
    const bool piped = write(fds[1], "x", 1) < 0 && errno == EPIPE;
    rlimit small{};
    small.rlim_cur = small.rlim_max = 1024;
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) return false;
    std::FILE* file = std::tmpfile();
    if (!file) return false;
    const std::vector<char> block(4096, 'x');
    // The part below the limit is written; the rest fails.
    ssize_t n = 0;
    while ((n = write(fileno(file), block.data(), block.size())) > 0) {
    }
    return piped && n < 0 && errno == EFBIG;
}

// A closed output and a file-size limit fail the write with their error.
TEST_F(StopSignalTest, WritesThatFailReturnTheirErrorInsteadOfEndingTheProcess) {
    EXPECT_EXIT(std::_Exit(writes_fail_with_their_errors() ? 0 : 1), ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace velquin
