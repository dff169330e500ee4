#include "vision/inference_threads.hpp"

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <utility>

#include "core/busy_threads.hpp"

namespace velquin {

namespace {

using Steady = std::chrono::steady_clock;

double ms_since(Steady::time_point start) {
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

}  // namespace

int inference_share(int cores, int trackers, int most, int limit) {
    int share = std::max(1, cores) / std::max(1, trackers);
    if (limit > 0) most = std::min(most, limit);
    return std::clamp(share, 1, std::max(1, most));
}

InferenceThreads& InferenceThreads::instance() {
    // Never destroyed: a tracker held by another static may leave its seat at exit, after this.
    static InferenceThreads* threads = new InferenceThreads;
    return *threads;
}

int InferenceThreads::allowed_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

InferenceThreads::Seat::Seat() { instance()._join(); }
InferenceThreads::Seat::~Seat() { instance()._leave(); }

int InferenceThreads::Seat::threads() const {
    instance()._reshare_if_busy_changed();
    instance()._print_if_changed();
    return share();
}

int InferenceThreads::Seat::share() const { return instance()._share.load(); }

void InferenceThreads::set_limit(int most_per_tracker) {
    std::lock_guard lock(_mutex);
    _limit = std::max(0, most_per_tracker);
    _reshare();
}

int InferenceThreads::trackers() const {
    std::lock_guard lock(_mutex);
    return _trackers;
}

void InferenceThreads::_join() {
    std::lock_guard lock(_mutex);
    ++_trackers;
    _reshare();
}

void InferenceThreads::_leave() {
    std::lock_guard lock(_mutex);
    --_trackers;
    _reshare();
}

void InferenceThreads::_reshare() {
    // The affinity is read anew: a process may be moved onto other cores while it runs.
    _cores = allowed_cores();
    _busy = BusyThread::count();
    _share = inference_share(_cores - _busy, _trackers, kMostPerTracker, _limit);
    ++_changes;
}

void InferenceThreads::_reshare_if_busy_changed() {
    if (_busy.load() == BusyThread::count()) return;
    std::lock_guard lock(_mutex);
    const int before = _share.load();
    _reshare();
    // Counted as a change only when the share moved, so nothing is printed for nothing.
    if (_share.load() == before) --_changes;
}

void InferenceThreads::_print_if_changed() const {
    if (_printed.load() == _changes.load()) return;
    std::lock_guard lock(_mutex);
    const unsigned changes = _changes.load();
    if (_printed.exchange(changes) == changes) return;
    const int busy = _busy.load();
    std::cout << ("Inference threads: " + std::to_string(_share.load()) + " per tracker (" +
                  std::to_string(_trackers) + (_trackers == 1 ? " tracker" : " trackers") + " on the " +
                  std::to_string(_cores) + (_cores == 1 ? " core" : " cores") + " this process may use" +
                  (busy > 0 ? ", less " + std::to_string(busy) + " for its other busy " +
                                  (busy == 1 ? "thread" : "threads")
                            : "") +
                  ")\n")
              << std::flush;
}

StarvationGuard::StarvationGuard(double one_thread_ms) : _one_thread_ms(one_thread_ms) {}

double StarvationGuard::recent_median() const {
    std::array<double, kRecent> sorted = _recent;
    const int known = std::min(_runs, kRecent);
    std::nth_element(sorted.begin(), sorted.begin() + known / 2, sorted.begin() + known);
    return sorted[static_cast<std::size_t>(known / 2)];
}

StarvationGuard::Verdict StarvationGuard::judge(double ms) {
    // A starved pool waits a scheduler tick or more for its threads in every step of the model:
    // tens of times one thread's time. One such run is enough.
    const bool collapsed = _one_thread_ms > 0.0 && ms > 8.0 * _one_thread_ms;
    bool slow = _one_thread_ms > 0.0 && ms > 3.0 * _one_thread_ms;
    if (_runs >= kRecent) slow = slow || ms > 4.0 * recent_median();
    _recent[static_cast<std::size_t>(_runs % kRecent)] = ms;
    _slow[static_cast<std::size_t>(_runs % kRecent)] = slow;
    ++_runs;
    if (_runs >= kRecent) {
        const double median = recent_median();
        _best_median = _best_median > 0.0 ? std::min(_best_median, median) : median;
    }
    if (collapsed || std::count(_slow.begin(), _slow.end(), true) >= 2) {
        *this = StarvationGuard(_one_thread_ms);
        return Verdict::starved;
    }
    if (_runs >= kRecent && _one_thread_ms > 0.0 && recent_median() > _one_thread_ms) return Verdict::measure_again;
    return Verdict::fine;
}

void StarvationGuard::measured(double one_thread_ms) { *this = StarvationGuard(one_thread_ms); }

bool StarvationGuard::settled() const { return _runs >= kRecent && recent_median() <= 1.5 * _best_median; }

const ThreadPool& single_thread_pool() {
    static const ThreadPool pool(1);
    return pool;
}

GuardedModel::GuardedModel(const std::filesystem::path& file, std::vector<int> outputs)
    : _model(file, single_thread_pool(), std::move(outputs)), _pool(&single_thread_pool()) {}

double GuardedModel::_time_one_thread() {
    if (_model.threads() != 1) _model.use_pool(single_thread_pool());
    _model.run();  // the first run pays for touching the buffers
    double best = 0.0;
    for (int i = 0; i < 2; ++i) {
        const auto start = Steady::now();
        _model.run();
        const double ms = ms_since(start);
        best = i == 0 ? ms : std::min(best, ms);
    }
    if (_pool->threads() != 1) _model.use_pool(*_pool);
    return best;
}

void GuardedModel::use_pool(const ThreadPool& pool) {
    // A runtime on one thread does not depend on the pool object.
    if (pool.threads() == 1 && _model.threads() == 1) {
        _pool = &pool;
        return;
    }
    if (pool.threads() > 1 && _one_thread_ms <= 0.0) {
        _pool = &single_thread_pool();
        _one_thread_ms = _time_one_thread();
    }
    _model.use_pool(pool);
    _pool = &pool;
    _guard = StarvationGuard(_one_thread_ms);
}

RunVerdict GuardedModel::run() {
    if (_model.threads() == 1) {
        _model.run();
        return RunVerdict::single;
    }
    const auto start = Steady::now();
    _model.run();
    switch (_guard.judge(ms_since(start))) {
        case StarvationGuard::Verdict::fine: return _guard.settled() ? RunVerdict::settled : RunVerdict::unsettled;
        case StarvationGuard::Verdict::starved: return RunVerdict::starved;
        case StarvationGuard::Verdict::measure_again: break;
    }
    const double recent = _guard.recent_median();
    _one_thread_ms = _time_one_thread();
    if (_one_thread_ms < recent) return RunVerdict::starved;
    _guard.measured(_one_thread_ms);
    return RunVerdict::unsettled;
}

}  // namespace velquin

namespace velquin {

TrackerThreads::TrackerThreads(std::string name, int most, Clock& clock)
    : _name(std::move(name)), _most(most), _clock(&clock), _quiet_since(clock.monotonic()) {}

int TrackerThreads::_uncapped() const {
    const int share = _seat.share();
    return _most > 0 ? std::min(share, _most) : share;
}

int TrackerThreads::wanted(bool announce) const {
    int threads = std::min(announce ? _seat.threads() : _seat.share(), _cap);
    if (_most > 0) threads = std::min(threads, _most);
    return threads;
}

void TrackerThreads::change(int threads, int pool_threads, const std::function<void(const ThreadPool&)>& move) {
    auto fresh = std::make_unique<ThreadPool>(pool_threads, "the " + _name);
    try {
        move(*fresh);
    } catch (...) {
        // Some models may be on the new pool already, others still on the old: both stay, and
        // the next frame tries again.
        _retired.push_back(std::move(fresh));
        throw;
    }
    _pool.swap(fresh);
    _threads = threads;
    fresh.reset();
    // The models' runtimes were made anew: what the old ones held goes back to the system, so
    // falling back and trying again does not leave the process larger each time.
    malloc_trim(0);
}

void TrackerThreads::note(RunVerdict verdict) {
    _starved = _starved || verdict == RunVerdict::starved;
    _unsettled = _unsettled || verdict == RunVerdict::unsettled;
    _judged = _judged || verdict != RunVerdict::single;
}

void TrackerThreads::after_frame() {
    const double now = _clock->monotonic();
    const bool starved = std::exchange(_starved, false);
    const bool unsettled = std::exchange(_unsettled, false);
    const bool judged = std::exchange(_judged, false);
    if (starved && _threads > 1) {
        // A raised count that starves again soon: the machine is still busy, so the next try
        // waits twice as long.
        if (_on_trial) _wait = std::min(kLongestQuietSeconds, 2.0 * _wait);
        _on_trial = false;
        // One thread less: most often a single other busy thread is in the way, and one core left
        // free is enough.
        _cap = _threads - 1;
        _quiet_since = now;
        std::cout << ("Inference threads: the " + _name + " falls back from " + std::to_string(_threads) + " to " +
                      std::to_string(_cap) + ": its runs take far longer than usual, other work holds the processors\n")
                  << std::flush;
        return;
    }
    if (_on_trial && judged && ++_proven >= kProvenFrames) {
        _on_trial = false;
        _wait = kQuietSeconds;
    }
    if (unsettled || starved) _quiet_since = now;
    if (_cap >= _uncapped() || _threads != _cap || now - _quiet_since < _wait) return;
    ++_cap;
    _on_trial = true;
    _proven = 0;
    _quiet_since = now;
    char quiet[32];
    std::snprintf(quiet, sizeof(quiet), "%.0f s", _wait);
    std::cout << ("Inference threads: the " + _name + " tries " + std::to_string(_cap) +
                  " again: its runs have been normal for " + quiet + "\n")
              << std::flush;
}

}  // namespace velquin
