/*
 * Splits the process's cores among the live trackers and adjusts each tracker's thread count to
 * how its pool fares. A seat joining or leaving recomputes the common share under one mutex;
 * atomics let the trackers read it without locking. Per frame, wanted() combines share and cap,
 * change() applies the count, GuardedModel::run() yields verdicts for note(), and after_frame()
 * turns them into the cap that the next wanted() sees. The per-tracker state has no lock, so those
 * calls must not overlap for one tracker.
 */
#include "vision/inference_threads.hpp"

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

// Integer division leaves spare cores unused: 8 cores for 3 trackers give 2 each, and 16 for one
// give 4 when `most` is 4. Zero or negative cores, possible once busy threads are subtracted,
// still give 1.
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

int InferenceThreads::allowed_cores() { return std::max(1, process_cores().count()); }

InferenceThreads::Seat::Seat() { instance()._join(*this); }
InferenceThreads::Seat::~Seat() { instance()._leave(*this); }

CoreSet InferenceThreads::Seat::cores() const {
    return part_of(process_cores(), _rank.load(), instance()._trackers.load());
}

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

void InferenceThreads::_join(Seat& seat) {
    std::lock_guard lock(_mutex);
    // The rank is the index the seat is about to get in _seats, so it must be read before the
    // push.
    seat._rank = static_cast<int>(_seats.size());
    _seats.push_back(&seat);
    ++_trackers;
    _reshare();
}

void InferenceThreads::_leave(Seat& seat) {
    std::lock_guard lock(_mutex);
    std::erase(_seats, &seat);
    // Closes the gap, since cores() picks a part by rank out of _trackers: when rank 1 of 0, 1, 2
    // leaves, rank 2 becomes 1.
    for (std::size_t i = 0; i < _seats.size(); ++i) _seats[i]->_rank = static_cast<int>(i);
    --_trackers;
    _reshare();
}

// The caller must hold _mutex. Raising _changes is what makes the next threads() call print.
void InferenceThreads::_reshare() {
    // The affinity is read anew: a process may be moved onto other cores while it runs.
    _cores = allowed_cores();
    _busy = BusyThread::cores();
    _share = inference_share(_cores - _busy, _trackers, kMostPerTracker, _limit);
    ++_changes;
}

void InferenceThreads::_reshare_if_busy_changed() {
    // Checked without the lock, as this runs on each threads() call and the count seldom differs.
    // Two threads may both get past it; the second merely recomputes.
    if (_busy.load() == BusyThread::cores()) return;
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
    // Checked again under the lock: another tracker may have printed meanwhile, or a reshare that
    // moved nothing may have taken its count back. The exchange also marks this sharing as
    // printed.
    if (_printed.exchange(changes) == changes) return;
    const int busy = _busy.load();
    std::cout << ("Inference threads: " + std::to_string(_share.load()) + " per tracker (" +
                  std::to_string(_trackers) + (_trackers == 1 ? " tracker" : " trackers") + " on the " +
                  std::to_string(_cores) + (_cores == 1 ? " core" : " cores") + " this process may use" +
                  (busy > 0 ? ", less " + std::to_string(busy) + " for the time its other busy threads take" : "") +
                  ")\n")
              << std::flush;
}

double StarvationGuard::recent_waited() const {
    std::array<double, kRecent> sorted = _waited;
    const int known = std::min(_runs, kRecent);
    // Only the filled part of the ring is ordered, on a copy, so the run order in _waited stays
    // intact. For an even count this picks the upper middle value: the fifth smallest of 8.
    std::nth_element(sorted.begin(), sorted.begin() + known / 2, sorted.begin() + known);
    return sorted[static_cast<std::size_t>(known / 2)];
}

StarvationGuard::Verdict StarvationGuard::judge(double ms, double waited_ms) {
    // A wait of 4 ms in a 10 ms run is stored as 0.4, which counts as slow. A run of no measurable
    // length counts as no wait.
    const double waited = ms > 0.0 ? std::clamp(waited_ms / ms, 0.0, 1.0) : 0.0;
    _waited[static_cast<std::size_t>(_runs % kRecent)] = waited;
    ++_runs;
    const int slow = static_cast<int>(
        std::count_if(_waited.begin(), _waited.begin() + std::min(_runs, kRecent), [](double w) { return w > kSlow; }));
    // Since unfilled slots are not counted, this needs at least 18 runs; clearing the guard makes
    // the next such verdict need 18 new ones.
    if (slow >= kStarvedRuns) {
        *this = StarvationGuard();
        return Verdict::starved;
    }
    return Verdict::fine;
}

bool StarvationGuard::settled() const { return _runs >= 8 && recent_waited() <= kSettled; }

const ThreadPool& single_thread_pool() {
    static const ThreadPool pool(1);
    return pool;
}

GuardedModel::GuardedModel(const std::filesystem::path& file, const ThreadPool& pool, std::vector<int> outputs)
    : _model(file, pool, std::move(outputs)), _pool(&pool) {}

void GuardedModel::pool_resized() {
    _model.pool_resized();
    _guard = StarvationGuard();
    _unjudged = kUnjudgedRuns;
}

RunVerdict GuardedModel::run() {
    if (_model.threads() == 1) {
        _model.run();
        return RunVerdict::single;
    }
    // These runs report unsettled, so the tracker's quiet stretch cannot begin while they last.
    if (_unjudged > 0) {
        --_unjudged;
        _model.run();
        return RunVerdict::unsettled;
    }
    // The waits are running totals per thread, so the difference between the two readings belongs
    // to this run. The largest one is judged, not the sum, because one held-up thread can delay
    // the whole run.
    _pool->queue_waits(_waits_before);
    const auto start = Steady::now();
    _model.run();
    const double ms = ms_since(start);
    _pool->queue_waits(_waits_after);
    double waited = 0.0;
    for (std::size_t i = 0; i < _waits_after.size() && i < _waits_before.size(); ++i)
        waited = std::max(waited, _waits_after[i] - _waits_before[i]);
    switch (_guard.judge(ms, waited)) {
        case StarvationGuard::Verdict::fine: return _guard.settled() ? RunVerdict::settled : RunVerdict::unsettled;
        case StarvationGuard::Verdict::starved: return RunVerdict::starved;
    }
    return RunVerdict::unsettled;
}

}  // namespace velquin

namespace velquin {

TrackerThreads::TrackerThreads(std::string name, int most, Clock& clock)
    : _name(std::move(name)), _most(most), _clock(&clock), _quiet_since(clock.monotonic()), _pool(1, "the " + _name) {
    // _place is declared before _pool and so is destroyed after it, which keeps this pointer valid
    // for the pool's life.
    _pool.place(&_place);
}

void TrackerThreads::place() {
    _place.set(_seat.cores());
    _place.keep_here();
}

// The count the tracker would run without its fall-back cap. It uses share(), which neither
// reshares nor prints.
int TrackerThreads::_uncapped() const {
    const int share = _seat.share();
    return _most > 0 ? std::min(share, _most) : share;
}

int TrackerThreads::wanted(bool announce) const {
    int threads = std::min(announce ? _seat.threads() : _seat.share(), _cap);
    if (_most > 0) threads = std::min(threads, _most);
    return threads;
}

// _threads is set last, so an exception from the resize leaves the old count in force. Refitting
// is skipped when only the threads outside the pool change.
void TrackerThreads::change(int threads, int pool_threads, const std::function<void()>& refit) {
    if (pool_threads != _pool.threads()) {
        _pool.resize(pool_threads);
        refit();
    }
    _threads = threads;
}

void TrackerThreads::note(RunVerdict verdict) {
    _starved = _starved || verdict == RunVerdict::starved;
    _unsettled = _unsettled || verdict == RunVerdict::unsettled;
    _judged = _judged || verdict != RunVerdict::single;
}

// Starving at 4 threads sets the cap to 3; after 3 quiet seconds 4 is tried again. If that starves
// during the trial, the wait becomes 6 s, then 12, 24, 48 and at last 60.
void TrackerThreads::after_frame() {
    const double now = _clock->monotonic();
    // Read and cleared together, before any return, so one frame's verdicts never leak into the
    // next.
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
                      std::to_string(_cap) + ": its threads wait for processors that other work holds\n")
                  << std::flush;
        return;
    }
    // The order matters: _proven rises only for judged frames during a trial. After 150 of them
    // the raised count has held, and the wait drops back to its shortest.
    if (_on_trial && judged && ++_proven >= kProvenFrames) {
        _on_trial = false;
        _wait = kQuietSeconds;
    }
    if (unsettled || starved) _quiet_since = now;
    // No raise while the share or own limit is what binds, nor until the tracker really runs at
    // the present cap; otherwise the cap could climb past counts that were never tried.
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
