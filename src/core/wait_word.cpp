#include "core/wait_word.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <chrono>
#include <climits>

namespace velquin {

namespace {

// How long a waiter polls before it sleeps. The jobs of one inference follow one another within
// a microsecond or two of the last worker's end; a longer poll only burns the core between
// inferences and between frames.
constexpr auto kPoll = std::chrono::microseconds(5);

void relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

void futex_wait(WaitWord& word, std::uint32_t expected) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

}  // namespace

std::uint32_t await_change(WaitWord& word, std::uint32_t seen, WaitWord& sleepers, bool poll) {
    if (poll) {
        const auto until = std::chrono::steady_clock::now() + kPoll;
        for (unsigned i = 1;; ++i) {
            const std::uint32_t now = word.load(std::memory_order_acquire);
            if (now != seen) return now;
            relax();
            if (i % 8 == 0 && std::chrono::steady_clock::now() >= until) break;
        }
    }
    for (;;) {
        sleepers.fetch_add(1);
        if (word.load() == seen) futex_wait(word, seen);
        sleepers.fetch_sub(1);
        const std::uint32_t now = word.load(std::memory_order_acquire);
        if (now != seen) return now;
    }
}

void wake_sleepers(WaitWord& word, const WaitWord& sleepers) {
    if (sleepers.load() == 0) return;
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace velquin
