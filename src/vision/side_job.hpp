#pragma once
// Work beside the frames that no frame waits for, such as the search for a further hand: it runs
// on a thread of its own at a lower priority than the frames' threads, on what only it uses, and
// a frame takes what it found once it is done, or goes on without it. Nothing a frame calls here
// blocks: on a busy machine the job's thread may get little processor time for long.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace velquin {

class SideJob {
public:
    // `job` runs on the thread named `name` each time the job is started; what it captures lives
    // as long as the thread. ThreadRefusal when the system refuses the thread.
    SideJob(const std::string& name, std::function<void()> job);
    // Does not wait for the thread, which may have no processor for long: it ends on its own
    // once a job part way through is over (its owner makes that short: ThreadPool::skip_loops).
    ~SideJob();
    SideJob(const SideJob&) = delete;
    SideJob& operator=(const SideJob&) = delete;

    // Started and not yet taken back.
    bool running() const { return running_; }
    // Starts the job, when it is not running.
    void start();
    // What the running job finds is wanted no more.
    void drop() { wanted_ = false; }
    // The job has finished since it was started: takes it back and gives true (raising the error
    // it raised, if what it found still counts).
    bool take_finished();
    // What the job found when it was taken back still counts.
    bool wanted() const { return wanted_; }
    // Asks the thread to end once a job part way through is over; the destructor does.
    void end();

    // Tests: runs on the job's thread each time it wakes, between its reading of the starts asked
    // for and of the ask to end.
    static inline std::function<void()> between_reads_for_tests;

private:
    // Shared with the thread, which may outlive its owner.
    struct State {
        std::function<void()> job;
        // The starts asked for, and those the thread has finished; the thread reads the one and
        // writes the other, and the error with it.
        std::atomic<std::uint32_t> started{0};
        std::atomic<std::uint32_t> finished{0};
        std::atomic<bool> quit{false};
        std::exception_ptr error;
    };
    static void loop(State& state);

    // Owned by the caller.
    bool running_ = false;
    bool wanted_ = false;
    std::shared_ptr<State> state_;
};

}  // namespace velquin
