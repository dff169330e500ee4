#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "core/wait_word.hpp"

using namespace velquin;

namespace {

// Two threads hand a count back and forth through one word, each waiting for the other's
// change, with and without polling first: no change is missed, so neither waits for ever.
TEST(WaitWord, EveryChangeWakesTheWaiter) {
    for (bool poll : {true, false}) {
        WaitWord word{0}, sleepers{0};
        constexpr std::uint32_t kTurns = 2000;
        std::thread odd([&] {
            for (std::uint32_t seen = 0; seen < kTurns;) {
                seen = await_change(word, seen, sleepers, poll);
                if (seen % 2 == 1 && seen < kTurns) {
                    word.fetch_add(1);
                    wake_sleepers(word, sleepers);
                    ++seen;
                }
            }
        });
        for (std::uint32_t seen = 0; seen < kTurns;) {
            if (seen % 2 == 0) {
                word.fetch_add(1);
                wake_sleepers(word, sleepers);
                ++seen;
            }
            if (seen < kTurns) seen = await_change(word, seen, sleepers, poll);
        }
        odd.join();
        EXPECT_EQ(word.load(), kTurns) << (poll ? "polling" : "sleeping at once");
        EXPECT_EQ(sleepers.load(), 0U);
    }
}

char thread_state(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

double cpu_ms(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A waiter whose word does not change goes to sleep after its short poll: once asleep it has
// taken a fraction of a millisecond of processor time, where polling for milliseconds would
// have kept a core busy all that while.
TEST(WaitWord, AWaiterWithNothingToDoSleeps) {
    WaitWord word{0}, sleepers{0};
    std::atomic<pid_t> tid{0};
    clockid_t clock{};
    std::thread waiter([&] {
        tid = static_cast<pid_t>(syscall(SYS_gettid));
        await_change(word, 0, sleepers);
    });
    ASSERT_EQ(pthread_getcpuclockid(waiter.native_handle(), &clock), 0);
    // Asleep once it counts itself among the sleepers and the system shows it waiting.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((sleepers.load() == 0 || tid.load() == 0 || thread_state(tid.load()) != 'S') &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(sleepers.load(), 1U) << "the waiter never went to sleep";
    const double used = cpu_ms(clock);
    word.fetch_add(1);
    wake_sleepers(word, sleepers);
    waiter.join();
    EXPECT_LT(used, 5.0) << "ms of processor time before the waiter slept";
}

}  // namespace
