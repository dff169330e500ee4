#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/busy_threads.hpp"
#include "core/clock.hpp"
#include "pinned.hpp"
#include "vision/inference_threads.hpp"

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
        {
            InferenceThreads::Seat b;
            EXPECT_EQ(all.trackers(), 2);
            EXPECT_EQ(a.share(), 1);
            EXPECT_EQ(b.share(), 1);
        }
        EXPECT_EQ(a.share(), 2);  // b left
        all.set_limit(1);
        EXPECT_EQ(a.share(), 1);
        all.set_limit(0);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(a.threads(), 2);
        EXPECT_EQ(a.threads(), 2);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "Inference threads: 2 per tracker (1 tracker on the 2 cores this process may use)\n");
        // A busy thread of the process beside the trackers (a camera's capture) takes its core.
        {
            BusyThread capture;
            ::testing::internal::CaptureStdout();
            EXPECT_EQ(a.threads(), 1);
            EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                      "Inference threads: 1 per tracker (1 tracker on the 2 cores this process may use, less 1 for "
                      "its other busy thread)\n");
        }
        EXPECT_EQ(a.threads(), 2);
    }
    EXPECT_EQ(all.trackers(), 0);
}

TEST(StarvationGuard, JudgesRunsAgainstOneThread) {
    using Verdict = StarvationGuard::Verdict;
    struct Case {
        const char* what;
        double one_thread_ms;
        std::vector<double> runs;
        int at;  // index of the first run judged other than fine, -1 for none
        Verdict verdict;
    };
    const std::vector<double> steady(30, 4.0);
    std::vector<double> later_collapse(20, 4.0);
    later_collapse.insert(later_collapse.end(), {400.0, 4.0, 390.0});
    std::vector<double> unknown_collapse = later_collapse;
    std::vector<double> hiccups(30, 4.0);
    hiccups[5] = hiccups[20] = 50.0;
    const Case cases[] = {
        {"steady runs", 10.0, steady, -1, Verdict::fine},
        {"starved from the first run", 10.0, {400.0, 1400.0, 600.0}, 0, Verdict::starved},
        {"collapse after good runs", 10.0, later_collapse, 20, Verdict::starved},
        {"twice far slower than one thread", 10.0, {4.0, 4.0, 35.0, 4.0, 4.0, 40.0, 4.0}, 5, Verdict::starved},
        {"collapse after good runs, one thread not measured", 0.0, unknown_collapse, 22, Verdict::starved},
        {"one hiccup now and then", 10.0, hiccups, -1, Verdict::fine},
        {"slower than it was, yet faster than one thread", 10.0, std::vector<double>(30, 9.0), -1, Verdict::fine},
        {"no faster than one thread", 10.0, std::vector<double>(30, 12.0), 7, Verdict::measure_again},
        {"one thread not measured, too few runs to judge", 0.0, {400.0, 500.0, 450.0}, -1, Verdict::fine},
    };
    for (const Case& c : cases) {
        StarvationGuard guard(c.one_thread_ms);
        int at = -1;
        Verdict verdict = Verdict::fine;
        for (std::size_t i = 0; i < c.runs.size() && at < 0; ++i)
            if ((verdict = guard.judge(c.runs[i])) != Verdict::fine) at = static_cast<int>(i);
        EXPECT_EQ(at, c.at) << c.what;
        EXPECT_EQ(verdict, c.verdict) << c.what;
    }

    // A new measure of one thread, slower too: the runs are fine against it.
    StarvationGuard guard(10.0);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(guard.judge(12.0), Verdict::fine);
    EXPECT_EQ(guard.judge(12.0), Verdict::measure_again);
    EXPECT_DOUBLE_EQ(guard.recent_median(), 12.0);
    guard.measured(20.0);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(guard.judge(12.0), Verdict::fine);
}

TEST(TrackerThreads, AStarvedTrackerRunsOneThreadLessFromTheNextFrame) {
    if (InferenceThreads::allowed_cores() < 4) GTEST_SKIP() << "needs four cores";
    Pinned four(4);
    TrackerThreads threads("probe tracker", 0);
    ASSERT_EQ(threads.wanted(false), 4);
    int moved_to = 0;
    threads.change(4, 3, [&](const ThreadPool& pool) { moved_to = pool.threads(); });
    EXPECT_EQ(moved_to, 3);
    EXPECT_EQ(threads.threads(), 4);
    EXPECT_EQ(threads.thread_pool().threads(), 3);

    threads.note(RunVerdict::unsettled);
    threads.after_frame();
    EXPECT_EQ(threads.wanted(false), 4);
    threads.note(RunVerdict::settled);
    threads.note(RunVerdict::starved);
    ::testing::internal::CaptureStdout();
    threads.after_frame();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Inference threads: the probe tracker falls back from 4 to 3: its runs take far longer than usual, "
              "other work holds the processors\n");
    EXPECT_EQ(threads.wanted(false), 3);

    // Its own limit holds too.
    TrackerThreads one("other tracker", 1);
    EXPECT_EQ(one.wanted(false), 1);
}

// A tracker driven frame by frame at 30 frames a second on a fake clock: each frame one run of
// its model on the count it runs, judged by the guard as the tracker's models judge theirs, the
// run's time given by a script of the count and the seconds since the start.
class ScriptedTracker {
public:
    using Script = std::function<double(int threads, double seconds)>;
    static constexpr double kOneThreadMs = 8.0;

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
                threads.change(wanted, 1, [](const ThreadPool&) {});
                guard = StarvationGuard(kOneThreadMs);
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
    RunVerdict judge(double ms) {
        if (threads.threads() == 1) return RunVerdict::single;
        switch (guard.judge(ms)) {
            case StarvationGuard::Verdict::fine: return guard.settled() ? RunVerdict::settled : RunVerdict::unsettled;
            case StarvationGuard::Verdict::starved: return RunVerdict::starved;
            case StarvationGuard::Verdict::measure_again: return RunVerdict::unsettled;
        }
        return RunVerdict::unsettled;
    }
    StarvationGuard guard{kOneThreadMs};
};

// Normal times of the model on a count, with a small regular jitter and a hiccup now and then.
double normal_ms(int threads, double seconds) {
    const double base = 8.0 / (0.8 * threads + 0.2);
    const int frame = static_cast<int>(seconds * 30.0 + 0.5);
    const double jitter = 1.0 + 0.1 * ((frame * 7) % 5 - 2) / 2.0;
    return base * jitter * (frame % 97 == 50 ? 2.5 : 1.0);
}

TEST(TrackerThreads, FallsBackWhileTheMachineIsBusyAndComesBackAfterAQuietStretch) {
    if (InferenceThreads::allowed_cores() < 4) GTEST_SKIP() << "needs four cores";
    Pinned four(4);
    struct Case {
        const char* what;
        double busy_until;
        int starved_from;  // while busy, runs on this many threads or more wait a scheduler tick each step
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
            return t < c.busy_until && threads >= c.starved_from ? 150.0 : normal_ms(threads, t);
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
    tracker.run(180.0, [](int threads, double t) { return threads >= 4 ? 150.0 : normal_ms(threads, t); });
    EXPECT_LT(tracker.share_at(4, 30), 0.01);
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

TEST(TrackerThreads, AnIdleRunNeverFallsBack) {
    if (InferenceThreads::allowed_cores() < 4) GTEST_SKIP() << "needs four cores";
    Pinned four(4);
    ScriptedTracker tracker;
    tracker.run(120.0, normal_ms);
    EXPECT_EQ(tracker.share_at(4), 1.0);
    EXPECT_TRUE(tracker.changes.empty());
}

}  // namespace
}  // namespace velquin
