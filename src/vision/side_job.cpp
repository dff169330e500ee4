#include "vision/side_job.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <utility>

#include "core/start_thread.hpp"

namespace velquin {

namespace {
// Measured on a processor kept busy by two other threads: at nice 19 or the idle priority the
// process's end waited 4 to 18 s for the job's thread, at nice 8 at most 0.46 s.
constexpr int kNice = 8;
}  // namespace

SideJob::SideJob(const std::string& name, std::function<void()> job) : state_(std::make_shared<State>()) {
    state_->job = std::move(job);
    start_thread(name, [state = state_] { loop(*state); }).detach();
}

SideJob::~SideJob() { end(); }

void SideJob::end() {
    // The ask to end before the start that wakes the thread: a thread that sees the one sees the
    // other. Asked once: a second wake-up would hide a lost first one.
    if (state_->quit.exchange(true)) return;
    state_->started.fetch_add(1);
    state_->started.notify_one();
}

void SideJob::start() {
    running_ = true;
    wanted_ = true;
    state_->started.fetch_add(1);
    state_->started.notify_one();
}

bool SideJob::take_finished() {
    if (!running_ || state_->finished.load(std::memory_order_acquire) != state_->started.load()) return false;
    running_ = false;
    if (std::exception_ptr error = std::exchange(state_->error, nullptr); error && wanted_)
        std::rethrow_exception(error);
    return true;
}

void SideJob::loop(State& state) {
    // Below the frames' threads, so that a frame that wakes takes the processor, but not at the
    // idle priority: a thread that has run there must wait seconds for a processor that others
    // keep busy, and the process's end waits for every thread to be given one. Lowering is
    // always allowed; failing to only costs speed.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kNice);
    std::uint32_t done = 0;
    for (;;) {
        state.started.wait(done);
        // The starts first: an end asked for after this read is seen below, and one asked for
        // before it is seen there too, since it comes before its start.
        const std::uint32_t start = state.started.load();
        if (between_reads_for_tests) between_reads_for_tests();
        if (state.quit.load()) return;
        try {
            state.job();
        } catch (...) {
            state.error = std::current_exception();
        }
        done = start;
        state.finished.store(done, std::memory_order_release);
    }
}

}  // namespace velquin
