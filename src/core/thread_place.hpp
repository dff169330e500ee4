#pragma once
// Keeping threads to parts of the cores the process may use. Two pieces of work that run at once,
// each on threads of its own, are kept to cores apart: left to itself, the scheduler may put both
// on one core for a whole run while another core is free of them, as beside a busy process.
#include <sched.h>

#include <atomic>
#include <mutex>

namespace velquin {

// A set of cores, as a thread's affinity holds them.
struct CoreSet {
    cpu_set_t cpus{};
    int count() const { return CPU_COUNT(&cpus); }
    bool operator==(const CoreSet& other) const { return CPU_EQUAL(&cpus, &other.cpus) != 0; }
};

// The cores the process may use: its main thread's affinity, which placing the other threads
// leaves alone.
CoreSet process_cores();

// Part `index` of `parts` of `cores`, in their order: runs of neighbouring cores as equal as can
// be while there are at least as many cores as parts, else one core each, in turn.
CoreSet part_of(const CoreSet& cores, int index, int parts);

// Where the threads of one piece of work run. Each of them calls keep_here() as it takes up the
// work, which changes its affinity only when the place changed since that thread last did.
class ThreadPlace {
public:
    ThreadPlace();
    ThreadPlace(const ThreadPlace&) = delete;
    ThreadPlace& operator=(const ThreadPlace&) = delete;

    // From now on the work's threads keep to `cores`.
    void set(const CoreSet& cores);
    // Keeps the calling thread to the place, once one was set. Never the main thread, whose
    // affinity is the process's own; failing to only costs speed.
    void keep_here() const;

private:
    const unsigned _id;
    mutable std::mutex _mutex;
    CoreSet _cores;
    std::atomic<unsigned> _version{0};
};

}  // namespace velquin
