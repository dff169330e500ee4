#pragma once
// One long-lived thread that runs the same job each time it is started. A start allocates
// nothing: the job reads what it works on from its owner, who leaves it alone until the job is
// waited for.
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace velquin {

class Worker {
public:
    // `name` names the thread in reports of errors that escape the job, and in the
    // ThreadRefusal raised when the system refuses it.
    Worker(std::string name, std::function<void()> job);
    // Waits for a started job, then ends and joins the thread.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Runs the job once on the worker's thread. A job already started is waited for first.
    void start();
    // Blocks until the started job has finished (at once when none was started); gives the error
    // the job raised, if any, and forgets it.
    std::exception_ptr wait();
    // No job is running (one may have finished without being waited for).
    bool idle() const;
    std::thread::id id() const { return _thread.get_id(); }

private:
    void _loop();

    std::string _name;
    std::function<void()> _job;
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    bool _started = false;
    bool _quit = false;
    std::exception_ptr _error;
    std::thread _thread;
};

}  // namespace velquin
