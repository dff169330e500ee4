#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/busy_threads.hpp"
#include "core/clock.hpp"
#include "pinned.hpp"
#include "core/errors.hpp"
#include "vision/inference_threads.hpp"
#include "vision/side_job.hpp"
#include "wait_until.hpp"

namespace velquin {
namespace {

TEST(InferenceShare, SharesTheCoresOutWithinOneAndTheMost) {
    struct Case {
        int cores, trackers, limit, share;
    };
    const Case cases[] = {
        {16, 1, 0, 4}, {16, 2, 0, 4}, {16, 5, 0, 3}, {4, 1, 0, 4}, {4, 2, 0, 2}, {4, 3, 0, 1},
        {2, 1, 0, 2},  {2, 2, 0, 1},  {1, 1, 0, 1},  {1, 3, 0, 1}, {8, 0, 0, 4}, {16, 1, 1, 1},
        {16, 2, 2, 2}, {2, 1, 3, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(inference_share(c.cores, c.trackers, InferenceThreads::kMostPerTracker, c.limit), c.share)
            << c.cores << " cores, " << c.trackers << " trackers, limit " << c.limit;
    // Together the trackers never run more threads than there are cores, while each has one.
    for (int cores = 1; cores <= 16; ++cores)
        for (int trackers = 1; trackers <= cores; ++trackers)
            EXPECT_LE(trackers * inference_share(cores, trackers, InferenceThreads::kMostPerTracker), cores);
}

using testing::Pinned;

TEST(InferenceThreads, TrackersShareTheCoresOfTheAffinity) {
    if (InferenceThreads::allowed_cores() < 2) GTEST_SKIP() << "needs two cores";
    InferenceThreads& all = InferenceThreads::instance();
    ASSERT_EQ(all.trackers(), 0);
    Pinned two(2);
    EXPECT_EQ(InferenceThreads::allowed_cores(), 2);
    {
        InferenceThreads::Seat a;
        EXPECT_EQ(a.share(), 2);
        EXPECT_EQ(a.cores(), process_cores());
        {
            InferenceThreads::Seat b;
            EXPECT_EQ(all.trackers(), 2);
            EXPECT_EQ(a.share(), 1);
            EXPECT_EQ(b.share(), 1);
            // Their threads keep to a core each.
            EXPECT_EQ(a.cores().count(), 1);
            EXPECT_EQ(b.cores().count(), 1);
            EXPECT_FALSE(a.cores() == b.cores());
        }
        EXPECT_EQ(a.share(), 2);  // b left
        EXPECT_EQ(a.cores(), process_cores());
        all.set_limit(1);
        EXPECT_EQ(a.share(), 1);
        all.set_limit(0);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(a.threads(), 2);
        EXPECT_EQ(a.threads(), 2);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "Inference threads: 2 per tracker (1 tracker on the 2 cores this process may use)\n");
        // Busy threads of the process beside the trackers (a camera's capture) take the cores
        // their processor time fills: one that spins takes one, one that waits for its frames none.
        {
            std::atomic<bool> stop{false};
            std::atomic<double> spun{0.0};
            std::thread spinner([&] {
                const BusyThread busy;
                const auto start = std::chrono::steady_clock::now();
                while (!stop) {
                }
                timespec cpu{};
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
                spun = (cpu.tv_sec + cpu.tv_nsec * 1e-9) /
                       std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            });
            std::thread waiter([&] {
                const BusyThread busy;
                while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(30));
            });
            // A stretch is measured once it is over, when asked for: asked until the spinner's
            // core counts (on a machine too busy to give it one, the wait runs out).
            velquin::testing::wait_until([] { return BusyThread::cores() >= 1; }, std::chrono::seconds(10));
            ::testing::internal::CaptureStdout();
            const int threads = a.threads();
            const std::string said = ::testing::internal::GetCapturedStdout();
            stop = true;
            spinner.join();
            waiter.join();
            // Gone with them, once their last stretch is over.
            velquin::testing::wait_until([] { return BusyThread::cores() == 0; });
            if (spun < 0.6) GTEST_SKIP() << "the spinning thread had only " << spun << " of a core: the machine is too busy to tell";
            EXPECT_EQ(threads, 1);
            EXPECT_EQ(said,
                      "Inference threads: 1 per tracker (1 tracker on the 2 cores this process may use, less 1 for the "
                      "time its other busy threads take)\n");
        }
        EXPECT_EQ(a.threads(), 2);
    }
    EXPECT_EQ(all.trackers(), 0);
}

TEST(StarvationGuard, JudgesRunsByTheirWaitsForAProcessor) {
    using Verdict = StarvationGuard::Verdict;
    struct Case {
        const char* what;
        double ms;                   // each run's time
        std::vector<double> waited;  // the longest wait of a thread of the pool, as a share of its run
        int at;                      // index of the first run judged starved, -1 for none
    };
    constexpr int kStarved = StarvationGuard::kStarvedRuns;
    const std::vector<double> steady(60, 0.01);
    std::vector<double> busy_later(40, 0.01);
    busy_later.insert(busy_later.end(), 30, 0.7);
    // Three in every four over 30 %: the 18th such run is the 23rd.
    std::vector<double> mostly(40, 0.01);
    for (std::size_t i = 0; i < mostly.size(); ++i) mostly[i] = i % 4 == 3 ? 0.01 : 0.4;
    std::vector<double> moments(90, 0.01);  // two threads woken onto one processor, another process a moment
    for (int i : {4, 5, 6, 7, 8, 9, 10, 11, 12, 30, 32, 34, 36, 38, 40, 42, 44, 46, 48, 50})
        moments[static_cast<std::size_t>(i)] = 0.5;
    const Case cases[] = {
        {"runs that hardly wait", 10.0, steady, -1},
        {"busy from the first run", 10.0, std::vector<double>(30, 0.7), kStarved - 1},
        {"busy after good runs", 10.0, busy_later, 40 + kStarved - 1},
        {"three in four over 30 %", 10.0, mostly, 22},
        {"waits for a moment now and then", 10.0, moments, -1},
        {"a fifth in every run", 10.0, std::vector<double>(60, 0.2), -1},
        // A machine slower for every thread alike: nothing fewer threads would change.
        {"ten times slower, waiting as little", 100.0, steady, -1},
    };
    for (const Case& c : cases) {
        StarvationGuard guard;
        int at = -1;
        for (std::size_t i = 0; i < c.waited.size() && at < 0; ++i)
            if (guard.judge(c.ms, c.ms * c.waited[i]) == Verdict::starved) at = static_cast<int>(i);
        EXPECT_EQ(at, c.at) << c.what;
    }

    // Settled once eight runs hardly waited; not while they wait more.
    StarvationGuard guard;
    for (int i = 0; i < 7; ++i) guard.judge(10.0, 0.1);
    EXPECT_FALSE(guard.settled());
    guard.judge(10.0, 0.1);
    EXPECT_TRUE(guard.settled());
    for (int i = 0; i < 8; ++i) guard.judge(10.0, 1.0);
    EXPECT_FALSE(guard.settled());
}

TEST(TrackerThreads, AStarvedTrackerRunsOneThreadLessFromTheNextFrame) {
    if (InferenceThreads::allowed_cores() < 4) GTEST_SKIP() << "needs four cores";
    Pinned four(4);
    TrackerThreads threads("probe tracker", 0);
    ASSERT_EQ(threads.wanted(false), 4);
    EXPECT_EQ(threads.thread_pool().threads(), 1);  // the caller alone until the first change
    int refits = 0;
    threads.change(4, 3, [&] { ++refits; });
    EXPECT_EQ(refits, 1);
    EXPECT_EQ(threads.threads(), 4);
    EXPECT_EQ(threads.thread_pool().threads(), 3);
    threads.change(4, 3, [&] { ++refits; });  // the same pool: nothing to set up again
    EXPECT_EQ(refits, 1);

    threads.note(RunVerdict::unsettled);
    threads.after_frame();
    EXPECT_EQ(threads.wanted(false), 4);
    threads.note(RunVerdict::settled);
    threads.note(RunVerdict::starved);
    ::testing::internal::CaptureStdout();
    threads.after_frame();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Inference threads: the probe tracker falls back from 4 to 3: its threads wait for processors that "
              "other work holds\n");
    EXPECT_EQ(threads.wanted(false), 3);

    // Its own limit holds too.
    TrackerThreads one("other tracker", 1);
    EXPECT_EQ(one.wanted(false), 1);
}

// A tracker driven frame by frame at 30 frames a second on a fake clock: each frame one run of
// its model on the count it runs, judged by the guard as the tracker's models judge theirs, the
// longest wait for a processor, as a share of the run, given by a script of the count and the
// seconds since the start.
class ScriptedTracker {
public:
    using Script = std::function<double(int threads, double seconds)>;

    FakeClock clock;
    TrackerThreads threads{"probe tracker", 0, clock};
    std::vector<int> counts;  // per frame, the count it ran
    std::vector<double> changes;  // the seconds at which the count changed
    int fall_backs = 0;

    void run(double seconds, const Script& ms) {
        const double start = clock.monotonic();
        for (double t = 0.0; t < seconds; t = clock.monotonic() - start) {
            const int wanted = threads.wanted(false);
            if (wanted != threads.threads()) {
                if (threads.threads() != 0) changes.push_back(t);
                fall_backs += wanted < threads.threads();
                threads.change(wanted, 1, [] {});
                guard = StarvationGuard();
            }
            threads.note(judge(ms(threads.threads(), t)));
            threads.after_frame();
            counts.push_back(threads.threads());
            clock.advance(1.0 / 30.0);
        }
    }

    double share_at(int count, std::size_t from_frame = 0) const {
        std::size_t n = 0;
        for (std::size_t i = from_frame; i < counts.size(); ++i) n += counts[i] == count;
        return static_cast<double>(n) / static_cast<double>(counts.size() - from_frame);
    }

private:
    RunVerdict judge(double waited) {
        if (threads.threads() == 1) return RunVerdict::single;
        const double ms = 8.0 / threads.threads();
        if (guard.judge(ms, waited * ms) == StarvationGuard::Verdict::starved) return RunVerdict::starved;
        return guard.settled() ? RunVerdict::settled : RunVerdict::unsettled;
    }
    StarvationGuard guard;
};

// How long a pool's threads wait for a processor on cores of their own: hardly, with a regular
// jitter, and over 30 % of a run now and then.
double normal_waited(int threads, double seconds) {
    const int frame = static_cast<int>(seconds * 30.0 + 0.5);
    const double jitter = 0.01 * ((frame * 7) % 5) / 4.0;
    return frame % 97 == 50 ? 0.4 : 0.002 * threads + jitter;
}

TEST(TrackerThreads, FallsBackWhileTheMachineIsBusyAndComesBackAfterAQuietStretch) {
    if (InferenceThreads::allowed_cores() < 4) GTEST_SKIP() << "needs four cores";
    Pinned four(4);
    struct Case {
        const char* what;
        double busy_until;
        int starved_from;  // while busy, runs on this many threads or more wait for a processor most of the time
        double back_by;    // the full count again at the latest by then
    };
    const Case cases[] = {
        {"one core busy for 1.5 s", 1.5, 4, 6.0},
        {"two cores busy for 1.5 s", 1.5, 3, 9.0},
        {"one core busy for 20 s", 20.0, 4, 32.0},
    };
    for (const Case& c : cases) {
        ScriptedTracker tracker;
        tracker.run(60.0, [&](int threads, double t) {
            return t < c.busy_until && threads >= c.starved_from ? 0.7 : normal_waited(threads, t);
        });
        ASSERT_EQ(tracker.counts.front(), 4) << c.what;
        EXPECT_LT(*std::min_element(tracker.counts.begin(), tracker.counts.end()), c.starved_from) << c.what;
        ASSERT_FALSE(tracker.changes.empty()) << c.what;
        // Back to the full count by then, and there from then on.
        const auto back = static_cast<std::size_t>(c.back_by * 30.0);
        EXPECT_EQ(tracker.share_at(4, back), 1.0) << c.what;
        // Never two changes within a second of each other but for the fall-back steps themselves.
        for (std::size_t i = 1; i < tracker.changes.size(); ++i) {
            if (tracker.changes[i] > c.busy_until + 0.5) {
                EXPECT_GE(tracker.changes[i] - tracker.changes[i - 1], TrackerThreads::kQuietSeconds) << c.what;
            }
        }
    }
}

TEST(TrackerThreads, SteadyCrowdingKeepsItDownWithTriesFurtherAndFurtherApart) {
    if (InferenceThreads::allowed_cores() < 4) GTEST_SKIP() << "needs four cores";
    Pinned four(4);
    ScriptedTracker tracker;
    tracker.run(180.0, [](int threads, double t) { return threads >= 4 ? 0.7 : normal_waited(threads, t); });
    // Each try lasts until the guard has seen enough of it: under a second.
    EXPECT_LT(tracker.share_at(4, 30), 0.03);
    EXPECT_EQ(tracker.counts.back(), 3);
    // Each try of 4 again starves and falls back; the quiet before the next try doubles.
    ASSERT_GE(tracker.changes.size(), 6U);
    std::vector<double> tries;
    for (std::size_t i = 1; i + 1 < tracker.changes.size(); i += 2) tries.push_back(tracker.changes[i]);
    for (std::size_t i = 1; i < tries.size(); ++i) {
        const double quiet = std::min(TrackerThreads::kLongestQuietSeconds, TrackerThreads::kQuietSeconds * (1 << i));
        EXPECT_GE(tries[i] - tries[i - 1], quiet) << "try " << i;
    }
    EXPECT_LE(tracker.fall_backs, 7);
}

// The search for a further hand as a tracker's frames drive it, the tracker's guard driven as
// above through a busy stretch: the search started every ten frames while it is not running,
// taken back once it has finished, dropped while the hand is gone and the frames look
// themselves. Its job is held part way for the whole run, as a search that gets no processor
// for seconds: no frame waits for it, and once it is let go it is taken back.
TEST(SideJob, ASearchStarvedForSecondsNeverHoldsAFrame) {
    if (InferenceThreads::allowed_cores() < 4) GTEST_SKIP() << "needs four cores";
    Pinned four(4);
    std::promise<void> let_go;
    const std::shared_future<void> held = let_go.get_future().share();
    std::atomic<int> runs{0};
    SideJob search("probe search", [&] {
        ++runs;
        held.wait();
    });
    ScriptedTracker tracker;
    int frame = 0, started = 0, taken = 0;
    auto frames = std::async(std::launch::async, [&] {
        // The script is asked once a frame: the frame's part in the search comes with it.
        tracker.run(20.0, [&](int threads, double t) {
            const bool hand = (frame / 15) % 2 == 0;
            taken += search.take_finished();
            if (!hand) {
                search.drop();
            } else if (frame % 10 == 0 && !search.running()) {
                search.start();
                ++started;
            }
            ++frame;
            return t >= 5.0 && t < 8.0 && threads >= 4 ? 0.7 : normal_waited(threads, t);
        });
    });
    const bool done = frames.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    let_go.set_value();
    frames.wait();
    ASSERT_TRUE(done) << "a frame waited for the held search";
    EXPECT_GE(frame, 600);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(taken, 0);
    EXPECT_GE(tracker.changes.size(), 2U) << "the count fell back and came back meanwhile";
    while (!search.take_finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(search.wanted());  // dropped while the hand was gone
    EXPECT_EQ(runs.load(), 1);
}

// A search's error fails the frame that takes it back, unless what it found was dropped.
TEST(SideJob, ItsErrorCountsOnlyWhileWanted) {
    SideJob search("probe search", [] { throw RuntimeError{"probe failure"}; });
    for (bool dropped : {false, true}) {
        search.start();
        if (dropped) search.drop();
        bool taken = false;
        for (int i = 0; i < 5000 && !taken; ++i) {
            try {
                taken = search.take_finished();
            } catch (const RuntimeError& e) {
                EXPECT_FALSE(dropped);
                EXPECT_STREQ(e.what(), "probe failure");
                taken = true;
            }
            if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(taken);
        EXPECT_FALSE(search.running());
    }
}

TEST(TrackerThreads, AnIdleRunNeverFallsBack) {
    if (InferenceThreads::allowed_cores() < 4) GTEST_SKIP() << "needs four cores";
    Pinned four(4);
    ScriptedTracker tracker;
    tracker.run(120.0, normal_waited);
    EXPECT_EQ(tracker.share_at(4), 1.0);
    EXPECT_TRUE(tracker.changes.empty());
}

}  // namespace
}  // namespace velquin
