#include <gtest/gtest.h>

#include <vector>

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

    threads.after_frame();
    EXPECT_EQ(threads.wanted(false), 4);
    threads.mark_starved();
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

}  // namespace
}  // namespace velquin
