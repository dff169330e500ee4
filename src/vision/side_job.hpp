#pragma once
// Work beside the frames that no frame waits for, such as the search for a further hand: it runs
// on a thread of its own in the processors' idle time only, on what only it uses, and a frame
// takes what it found once it is done, or goes on without it. Nothing a frame calls here blocks:
// on a busy machine the job's thread may have no processor for as long as it stays busy.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <thread>

namespace velquin {

class SideJob {
public:
    // `job` runs on the thread named `name` each time the job is started. ThreadRefusal when the
    // system refuses the thread.
    SideJob(const std::string& name, std::function<void()> job);
    // Waits for a job part way through: its owner makes that short first (ThreadPool::skip_loops).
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

private:
    void loop();

    std::function<void()> job_;
    // Owned by the caller.
    bool running_ = false;
    bool wanted_ = false;
    // The starts asked for, and those the thread has finished; the thread reads the one and
    // writes the other, and the error with it.
    std::atomic<std::uint32_t> started_{0};
    std::atomic<std::uint32_t> finished_{0};
    std::atomic<bool> quit_{false};
    std::exception_ptr error_;
    std::thread thread_;
};

}  // namespace velquin
