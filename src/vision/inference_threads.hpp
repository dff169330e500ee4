#pragma once
// How many inference threads each tracker runs: the cores the process may use, less those the
// processor time of its other busy threads fills, are shared out among the live trackers; a
// tracker whose pool turns out starved (its threads wait for processors that other work holds)
// falls back to fewer, and tries more again once its runs have been normal for a while.
#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/thread_place.hpp"
#include "vision/inference.hpp"

namespace velquin {

// Threads for each of `trackers` trackers on `cores` cores: an equal part, at least 1, at most
// `most` (and at most `limit` when that is above 0).
int inference_share(int cores, int trackers, int most, int limit = 0);

class InferenceThreads {
public:
    static constexpr int kMostPerTracker = 4;

    static InferenceThreads& instance();
    // The cores the process may use (its main thread's CPU affinity: the trackers keep their
    // other threads to parts of these).
    static int allowed_cores();

    // A tracker's place in the sharing, held for the tracker's life.
    class Seat {
    public:
        Seat();
        ~Seat();
        Seat(const Seat&) = delete;
        Seat& operator=(const Seat&) = delete;
        // The threads this tracker may run now, shared anew when the cores the process's busy
        // threads fill (BusyThread) have changed. The first call after the sharing changed prints
        // the new sharing; share() does neither.
        int threads() const;
        int share() const;
        // The part of the process's cores this tracker's threads keep to: the trackers' parts lie
        // apart, as far as there are cores.
        CoreSet cores() const;

    private:
        friend class InferenceThreads;
        // This seat's place among the live seats.
        std::atomic<int> _rank{0};
    };

    // At most this many threads per tracker from now on (0: no limit below kMostPerTracker).
    void set_limit(int most_per_tracker);
    int share() const { return _share.load(); }
    int trackers() const;

private:
    InferenceThreads() = default;
    void _join(Seat& seat);
    void _leave(Seat& seat);
    void _reshare();
    void _reshare_if_busy_changed();
    void _print_if_changed() const;

    mutable std::mutex _mutex;
    std::vector<Seat*> _seats;
    std::atomic<int> _trackers{0};
    int _cores = 1;
    std::atomic<int> _busy{0};
    int _limit = 0;
    std::atomic<int> _share{1};
    std::atomic<unsigned> _changes{0};
    mutable std::atomic<unsigned> _printed{~0U};
};

// What one run of a model says about its pool.
enum class RunVerdict {
    single,     // on one thread: nothing to judge
    settled,    // its threads hardly wait for processors
    unsettled,  // they wait more than that, or too few runs yet to know
    starved,    // the pool should fall back to fewer threads
};

// Judges a model's runs on a pool of several threads by how long its threads waited for a
// processor, as the scheduler counts it: the longest such wait of any of them, as a share of the
// run. On cores no other work uses they hardly wait, but for a few runs now and then, when two of
// them were woken onto one processor or another process ran for a moment; beside work that holds
// some of the processors they wait in run after run, where fewer threads would not. Three
// quarters of the last 24 runs waiting over 30 % mean starved. What the process cannot change,
// such as a machine slower for every thread alike, does not count.
class StarvationGuard {
public:
    enum class Verdict { fine, starved };
    static constexpr int kRecent = 24;
    static constexpr double kSlow = 0.3;
    static constexpr int kStarvedRuns = 18;
    static constexpr double kSettled = 0.05;

    // Records one run of `ms` in which a thread of the pool waited `waited_ms` for a processor,
    // and none longer. After `starved` the pool should fall back to fewer threads; the guard
    // starts afresh.
    Verdict judge(double ms, double waited_ms);
    // The median share waited of the recent runs.
    double recent_waited() const;
    // The recent runs hardly waited: they are at least 8 and their median share is at most
    // kSettled.
    bool settled() const;

private:
    std::array<double, kRecent> _waited{};
    int _runs = 0;
};

// A tracker's model on the tracker's pool, each run judged by a guard while the pool has several
// threads, but for the first few after the pool changed: the process's other trackers may still
// be setting up then.
class GuardedModel {
public:
    GuardedModel(const std::filesystem::path& file, const ThreadPool& pool, std::vector<int> outputs = {});
    InferenceModel& model() { return _model; }
    // After its pool was resized: the model's work is split for the new count, and judged afresh.
    void pool_resized();
    // Runs the model and judges its pool.
    RunVerdict run();
    int threads() const { return _model.threads(); }

private:
    static constexpr int kUnjudgedRuns = 3;

    InferenceModel _model;
    const ThreadPool* _pool;
    StarvationGuard _guard;
    int _unjudged = kUnjudgedRuns;
    std::vector<double> _waits_before, _waits_after;
};

// A pool of one thread: runs on the caller's thread.
const ThreadPool& single_thread_pool();

// The inference threads of one tracker: its seat in the sharing, its own limit, the fall-back
// from a starved pool and the way back up, and the pool its models run on.
class TrackerThreads {
public:
    // Quiet needed before a tracker that fell back tries one thread more; each try that starves
    // again within kProvenFrames judged frames doubles it, up to kLongestQuietSeconds.
    static constexpr double kQuietSeconds = 3.0;
    static constexpr double kLongestQuietSeconds = 60.0;
    static constexpr int kProvenFrames = 150;

    // `name` names the tracker in what is printed; `most`: its own limit (0 = none).
    TrackerThreads(std::string name, int most, Clock& clock = Clock::system());
    // The threads it should run now; `announce` prints a new sharing once.
    int wanted(bool announce) const;
    // The threads it runs at most at once (0 before the first change).
    int threads() const { return _threads; }
    // It runs `threads` at most at once from now on, `pool_threads` of them its pool's (the rest
    // threads of its own beside them); `refit` sets its models on the pool up again when the
    // pool's count changed. A refused thread raises ThreadRefusal and changes nothing.
    void change(int threads, int pool_threads, const std::function<void()>& refit);
    // The pool its models run on, made with the tracker: one thread until the first change.
    const ThreadPool& thread_pool() const { return _pool; }
    // At the start of a frame, on the thread the tracker runs on: its threads, this one and its
    // pool's, keep to the tracker's part of the cores. Any other thread of its frame calls
    // keep_here() as it takes up its work.
    void place();
    void keep_here() const { _place.keep_here(); }
    // What a run of this frame said about the pool.
    void note(RunVerdict verdict);
    // After each frame: a starved tracker runs one thread less from the next frame on; one that
    // fell back runs one more once every run has been settled for the quiet stretch.
    void after_frame();

private:
    int _uncapped() const;

    InferenceThreads::Seat _seat;
    std::string _name;
    int _most;
    Clock* _clock;
    int _cap = InferenceThreads::kMostPerTracker;
    int _threads = 0;
    bool _starved = false;
    bool _unsettled = false;
    bool _judged = false;
    double _quiet_since = 0.0;
    double _wait = kQuietSeconds;
    // A raised count on trial, and its judged frames without starving so far.
    bool _on_trial = false;
    int _proven = 0;
    ThreadPlace _place;
    ThreadPool _pool;
};

}  // namespace velquin
