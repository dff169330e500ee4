#pragma once
// How many inference threads each tracker runs: the cores the process may use, less those its
// other busy threads take, are shared out among the live trackers; a tracker whose pool turns
// out starved (its threads wait for processors that other work holds) falls back to fewer, and
// tries more again once its runs have been normal for a while.
#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "vision/inference.hpp"

namespace velquin {

// Threads for each of `trackers` trackers on `cores` cores: an equal part, at least 1, at most
// `most` (and at most `limit` when that is above 0).
int inference_share(int cores, int trackers, int most, int limit = 0);

class InferenceThreads {
public:
    static constexpr int kMostPerTracker = 4;

    static InferenceThreads& instance();
    // The cores the calling thread may run on (its CPU affinity; the process's unless changed).
    static int allowed_cores();

    // A tracker's place in the sharing, held for the tracker's life.
    class Seat {
    public:
        Seat();
        ~Seat();
        Seat(const Seat&) = delete;
        Seat& operator=(const Seat&) = delete;
        // The threads this tracker may run now, shared anew when the process's busy threads
        // (BusyThread) have changed. The first call after the sharing changed prints the new
        // sharing; share() does neither.
        int threads() const;
        int share() const;
    };

    // At most this many threads per tracker from now on (0: no limit below kMostPerTracker).
    void set_limit(int most_per_tracker);
    int share() const { return _share.load(); }
    int trackers() const;

private:
    InferenceThreads() = default;
    void _join();
    void _leave();
    void _reshare();
    void _reshare_if_busy_changed();
    void _print_if_changed() const;

    mutable std::mutex _mutex;
    int _trackers = 0;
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
    settled,    // within the normal time of its pool
    unsettled,  // slower than that, or too few runs yet to know
    starved,    // the pool should fall back to fewer threads
};

// Judges a model's run times on a pool of several threads against a run of the same model on one
// thread. A pool whose threads wait for processors that other work holds is starved: a run over
// eight times one thread's time, or two among the last eight over three times it (or over four
// times the recent median), mean so at once. Runs no faster than one thread over a while only
// call for a new measure of one thread, since the machine may be slower for both now.
class StarvationGuard {
public:
    enum class Verdict { fine, starved, measure_again };

    // `one_thread_ms`: a run of the same model on one thread (0 when unknown).
    explicit StarvationGuard(double one_thread_ms = 0.0);
    // Records one run. After `starved` the pool should fall back to fewer threads; after
    // `measure_again`, time one thread anew and give that to `measured` (or fall back when one
    // thread is faster than recent_median()).
    Verdict judge(double ms);
    void measured(double one_thread_ms);
    double recent_median() const;
    // The recent runs are back to this pool's normal time: their median is within half as much
    // again of the lowest median seen since the guard began.
    bool settled() const;

private:
    static constexpr int kRecent = 8;
    double _one_thread_ms;
    std::array<double, kRecent> _recent{};
    std::array<bool, kRecent> _slow{};
    int _runs = 0;
    double _best_median = 0.0;
};

// A tracker's model on the tracker's current pool, each run watched by a guard once the pool has
// several threads.
class GuardedModel {
public:
    // Starts on one thread.
    explicit GuardedModel(const std::filesystem::path& file, std::vector<int> outputs = {});
    InferenceModel& model() { return _model; }
    // Moves onto `pool`. The first move onto several threads first times a run on one thread,
    // which the guard measures runs against.
    void use_pool(const ThreadPool& pool);
    // Runs the model and judges its pool. A new measure of one thread, when the guard asks for
    // one, runs the model again on the same input (so the outputs stay).
    RunVerdict run();
    int threads() const { return _model.threads(); }

private:
    // The best of two runs on one thread after a first one, then back onto the pool.
    double _time_one_thread();

    InferenceModel _model;
    const ThreadPool* _pool = nullptr;
    double _one_thread_ms = 0.0;
    StarvationGuard _guard;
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
    // For `threads` in all, a new pool of `pool_threads`; `move` puts the models onto it before
    // the old pool goes.
    void change(int threads, int pool_threads, const std::function<void(const ThreadPool&)>& move);
    const ThreadPool& thread_pool() const { return *_pool; }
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
    std::unique_ptr<ThreadPool> _pool;
    // Pools a failed change may have left models on.
    std::vector<std::unique_ptr<ThreadPool>> _retired;
};

}  // namespace velquin
