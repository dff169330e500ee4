#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "core/worker.hpp"

using namespace velquin;

namespace {

TEST(WorkerTest, RunsItsJobOnItsOwnThreadAndHandsBackItsError) {
    std::atomic<int> runs{0};
    std::thread::id ran_on;
    bool fail = false;
    Worker worker("probe", [&] {
        ran_on = std::this_thread::get_id();
        ++runs;
        if (fail) throw std::runtime_error("job broke");
    });
    EXPECT_EQ(worker.wait(), nullptr);  // nothing started yet
    worker.start();
    EXPECT_EQ(worker.wait(), nullptr);
    EXPECT_EQ(ran_on, worker.id());
    EXPECT_NE(ran_on, std::this_thread::get_id());

    fail = true;
    worker.start();
    std::exception_ptr error = worker.wait();
    ASSERT_NE(error, nullptr);
    EXPECT_THROW(std::rethrow_exception(error), std::runtime_error);
    EXPECT_EQ(worker.wait(), nullptr);  // handed over once

    // A second start waits for the first; the worker goes only once its job is done.
    fail = false;
    worker.start();
    worker.start();
    EXPECT_EQ(worker.wait(), nullptr);
    EXPECT_TRUE(worker.idle());
    EXPECT_EQ(runs, 4);
}

}  // namespace
