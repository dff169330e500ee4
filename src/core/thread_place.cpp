/*
 * Splits the process's cores into parts and pins worker threads to them. A place holds a core set
 * and a version that set() raises; each worker compares that version with its own thread-local
 * record in keep_here() and makes the affinity call only when they differ.
 */
#include "core/thread_place.hpp"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace velquin {

namespace {

// Starts at 1, so the id 0 in a fresh thread's record matches no place.
std::atomic<unsigned> next_place_id{1};

// The place a thread last kept to, and which version of it.
struct Kept {
    unsigned id = 0;
    unsigned version = 0;
};
// Remembers one place only: a thread that alternates between two places sets its affinity at each
// switch.
thread_local Kept kept;

bool on_main_thread() {
    static thread_local const bool main = syscall(SYS_gettid) == getpid();
    return main;
}

}  // namespace

CoreSet process_cores() {
    CoreSet cores;
    // A failed query gives an empty set, which keep_here() never applies.
    if (sched_getaffinity(getpid(), sizeof(cores.cpus), &cores.cpus) != 0) CPU_ZERO(&cores.cpus);
    return cores;
}

CoreSet part_of(const CoreSet& cores, int index, int parts) {
    const int n = cores.count();
    parts = std::max(1, parts);
    index = std::clamp(index, 0, parts - 1);
    // Positions first to last (exclusive) among the cores, in order.
    int first = index % std::max(1, n), last = first + 1;
    // With 8 cores and 3 parts the runs are 0-2, 2-5 and 5-8 (end excluded), so 2, 3 and 3 cores
    // with no gap or overlap. With 2 cores and 4 parts, index 3 takes position 1.
    if (n >= parts) {
        first = index * n / parts;
        last = (index + 1) * n / parts;
    }
    CoreSet part;
    for (int cpu = 0, at = 0; cpu < CPU_SETSIZE && at < last; ++cpu) {
        // Core numbers may have gaps, so `at` counts only the cores in the set.
        if (!CPU_ISSET(cpu, &cores.cpus)) continue;
        if (at >= first) CPU_SET(cpu, &part.cpus);
        ++at;
    }
    return part;
}

ThreadPlace::ThreadPlace() : _id(next_place_id.fetch_add(1)) {}

void ThreadPlace::set(const CoreSet& cores) {
    std::lock_guard lock(_mutex);
    // Version 0 means never set, so the first call always counts; later, equal cores cause no new
    // affinity calls.
    if (_version.load() != 0 && cores == _cores) return;
    _cores = cores;
    _version.fetch_add(1, std::memory_order_release);
}

void ThreadPlace::keep_here() const {
    // Read before the cores: if set() comes in between, the thread records the older version and
    // simply applies the place again next time.
    const unsigned version = _version.load(std::memory_order_acquire);
    if (version == 0 || (kept.id == _id && kept.version == version) || on_main_thread()) return;
    CoreSet cores;
    {
        std::lock_guard lock(_mutex);
        cores = _cores;
    }
    kept = {_id, version};
    if (cores.count() > 0) (void)pthread_setaffinity_np(pthread_self(), sizeof(cores.cpus), &cores.cpus);
}

}  // namespace velquin
