#pragma once
// Pins the calling thread, and the threads it starts meanwhile, to its first `n` allowed cores
// for the scope.
#include <sched.h>

namespace velquin::testing {

class Pinned {
public:
    explicit Pinned(int n) {
        sched_getaffinity(0, sizeof(old_), &old_);
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < n; ++cpu)
            if (CPU_ISSET(cpu, &old_)) CPU_SET(cpu, &set), ++taken;
        sched_setaffinity(0, sizeof(set), &set);
    }
    ~Pinned() { sched_setaffinity(0, sizeof(old_), &old_); }
    Pinned(const Pinned&) = delete;
    Pinned& operator=(const Pinned&) = delete;

private:
    cpu_set_t old_;
};

}  // namespace velquin::testing
