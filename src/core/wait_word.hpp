#pragma once
// A word that threads wait on for it to change, as a thread pool's workers wait for the next job
// and its caller for the workers. A waiter polls for a few microseconds, long enough for the next
// of a run of jobs posted back to back, then sleeps in the kernel: a thread with nothing to do
// keeps no core busy, whatever else wants the core.
#include <atomic>
#include <cstdint>

namespace velquin {

using WaitWord = std::atomic<std::uint32_t>;

// Waits until `word` is no longer `seen` and gives its new value: polls first when `poll`, then
// sleeps. `sleepers` counts the threads asleep on the word, for wake_sleepers.
std::uint32_t await_change(WaitWord& word, std::uint32_t seen, WaitWord& sleepers, bool poll = true);

// After `word` changed: wakes whoever sleeps on it, at the cost of a system call only when
// `sleepers` says anyone does.
void wake_sleepers(WaitWord& word, const WaitWord& sleepers);

}  // namespace velquin
