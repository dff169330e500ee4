#include "core/busy_threads.hpp"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <vector>

namespace velquin {

namespace {

constexpr double kStretchSeconds = 1.0;

double seconds_of(clockid_t clock) {
    timespec t{};
    if (clock_gettime(clock, &t) != 0) return 0.0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

struct BusyThread::Registry {
    struct Entry {
        int id;
        clockid_t clock;
        double cpu_seen;
    };
    std::mutex mutex;
    std::vector<Entry> entries;
    // The processor time of threads that ended since the last measure.
    double ended_cpu = 0.0;
    int next_id = 0;
    double measured_at = now();
    std::atomic<double> next_measure{measured_at + kStretchSeconds};
    std::atomic<int> cores{0};

    // With `mutex` held: a stretch begins now.
    void restart() {
        measured_at = now();
        next_measure = measured_at + kStretchSeconds;
        ended_cpu = 0.0;
        for (Entry& e : entries) e.cpu_seen = seconds_of(e.clock);
    }

    // With `mutex` held.
    int measure() {
        const double at = now();
        double cpu = ended_cpu;
        ended_cpu = 0.0;
        for (Entry& e : entries) {
            const double seen = seconds_of(e.clock);
            cpu += seen - e.cpu_seen;
            e.cpu_seen = seen;
        }
        const double wall = at - measured_at;
        measured_at = at;
        next_measure = at + kStretchSeconds;
        if (wall > 0.0) cores = static_cast<int>(std::lround(cpu / wall));
        return cores;
    }
};

BusyThread::Registry& BusyThread::registry() {
    // Never destroyed: a detached thread may end after the statics.
    static Registry* registry = new Registry;
    return *registry;
}

BusyThread::BusyThread() {
    Registry& r = registry();
    clockid_t clock{};
    if (pthread_getcpuclockid(pthread_self(), &clock) != 0) clock = CLOCK_THREAD_CPUTIME_ID;
    std::lock_guard lock(r.mutex);
    _id = r.next_id++;
    r.entries.push_back({_id, clock, 0.0});
    // A thread counts from a stretch that it spans whole.
    r.restart();
}

BusyThread::~BusyThread() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto it = r.entries.begin(); it != r.entries.end(); ++it) {
        if (it->id != _id) continue;
        r.ended_cpu += seconds_of(it->clock) - it->cpu_seen;
        r.entries.erase(it);
        break;
    }
}

int BusyThread::cores() {
    Registry& r = registry();
    if (now() < r.next_measure.load()) return r.cores.load();
    std::unique_lock lock(r.mutex, std::try_to_lock);
    // Another thread measures now: its figure is as good.
    if (!lock.owns_lock()) return r.cores.load();
    return r.measure();
}

}  // namespace velquin
