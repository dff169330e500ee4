#include "vision/side_job.hpp"

#include <pthread.h>
#include <sched.h>

#include <utility>

#include "core/start_thread.hpp"

namespace velquin {

SideJob::SideJob(const std::string& name, std::function<void()> job)
    : job_(std::move(job)), thread_(start_thread(name, [this] { loop(); })) {}

SideJob::~SideJob() {
    quit_.store(true);
    started_.fetch_add(1);
    started_.notify_one();
    thread_.join();
}

void SideJob::start() {
    running_ = true;
    wanted_ = true;
    started_.fetch_add(1);
    started_.notify_one();
}

bool SideJob::take_finished() {
    if (!running_ || finished_.load(std::memory_order_acquire) != started_.load()) return false;
    running_ = false;
    if (std::exception_ptr error = std::exchange(error_, nullptr); error && wanted_) std::rethrow_exception(error);
    return true;
}

void SideJob::loop() {
    // The processors' idle time only: a thread of the process that wakes takes over at once.
    // Lowering is always allowed; failing to only costs speed.
    const sched_param lowest{};
    (void)pthread_setschedparam(pthread_self(), SCHED_IDLE, &lowest);
    std::uint32_t done = 0;
    for (;;) {
        started_.wait(done);
        if (quit_.load()) return;
        const std::uint32_t start = started_.load();
        try {
            job_();
        } catch (...) {
            error_ = std::current_exception();
        }
        done = start;
        finished_.store(done, std::memory_order_release);
    }
}

}  // namespace velquin
