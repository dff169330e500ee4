// The side job's end: its owner never waits for a thread that may have no processor, and the
// thread ends on its own, whenever the end is asked.
#include "vision/side_job.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

namespace velquin {
namespace {

using namespace std::chrono_literals;

// Tells when the last copy of what a job captured goes: the thread that held it has ended.
struct Gone {
    std::promise<void> promise;
    std::future<void> future = promise.get_future();
    std::shared_ptr<int> token{new int(0), [this](int* p) {
                                   delete p;
                                   promise.set_value();
                               }};
    bool within(std::chrono::seconds limit) { return future.wait_for(limit) == std::future_status::ready; }
};

// The end asked for between the thread's two reads as it wakes for a start: it must still see
// the end and not take the end's own wake-up for one more start, which it would then wait
// after for ever.
TEST(SideJobEnd, AnEndBetweenTheThreadsReadsOfAStartEndsIt) {
    Gone gone;
    auto runs = std::make_shared<std::atomic<int>>(0);
    std::promise<void> ended_between;
    std::atomic<bool> first{true};
    {
        SideJob job("probe search", [runs, token = std::move(gone.token)] { ++*runs; });
        SideJob::between_reads_for_tests = [&] {
            if (!first.exchange(false)) return;
            job.end();
            ended_between.set_value();
        };
        job.start();
        ASSERT_EQ(ended_between.get_future().wait_for(30s), std::future_status::ready) << "the thread never woke";
    }
    const bool ended = gone.within(30s);
    SideJob::between_reads_for_tests = nullptr;
    EXPECT_TRUE(ended) << "the thread waits for a start that never comes";
    EXPECT_EQ(runs->load(), 0) << "the job ran after its end was asked for";
}

// A job part way through when its owner goes: the owner does not wait, and the thread ends
// once the job is over, on what the job captured.
TEST(SideJobEnd, TheOwnerGoesWithoutWaitingForAJobUnderWay) {
    Gone gone;
    std::promise<void> running, let_go;
    auto held = let_go.get_future().share();
    auto job = std::make_unique<SideJob>("probe search", [&running, held, token = std::move(gone.token)] {
        running.set_value();
        held.wait();
    });
    job->start();
    ASSERT_EQ(running.get_future().wait_for(30s), std::future_status::ready);
    auto dropping = std::async(std::launch::async, [&] { job.reset(); });
    const bool returned = dropping.wait_for(30s) == std::future_status::ready;
    const bool ended_early = gone.future.wait_for(0s) == std::future_status::ready;
    let_go.set_value();
    dropping.wait();
    EXPECT_TRUE(returned) << "the owner waited for the job";
    EXPECT_FALSE(ended_early);
    EXPECT_TRUE(gone.within(30s)) << "the thread did not end after its job";
}

}  // namespace
}  // namespace velquin
