/*
 * Hands one job at a time to a thread that lives as long as the object. _started is the whole
 * handshake: start() sets it, _loop() runs the job and clears it, and the other calls wait for it
 * to be clear. Callers and the thread wait on the same condition variable, so each change is
 * announced with notify_all.
 */
#include "core/worker.hpp"

#include <iostream>
#include <utility>

#include "core/start_thread.hpp"

namespace velquin {

Worker::Worker(std::string name, std::function<void()> job)
    : _name(std::move(name)), _job(std::move(job)), _thread(start_thread(_name, [this] { _loop(); })) {}

Worker::~Worker() {
    {
        std::unique_lock lock(_mutex);
        // The loop returns on _quit without looking at _started, so quitting before the job is
        // done would drop a job just started.
        _changed.wait(lock, [this] { return !_started; });
        _quit = true;
    }
    _changed.notify_all();
    _thread.join();
}

void Worker::start() {
    {
        std::unique_lock lock(_mutex);
        _changed.wait(lock, [this] { return !_started; });
        _started = true;
    }
    _changed.notify_all();
}

std::exception_ptr Worker::wait() {
    std::unique_lock lock(_mutex);
    _changed.wait(lock, [this] { return !_started; });
    return std::exchange(_error, nullptr);
}

bool Worker::idle() const {
    std::lock_guard lock(_mutex);
    return !_started;
}

void Worker::_loop() {
    // Nothing leaves this thread: the job's errors go to whoever waits for it, and anything
    // else is reported here.
    try {
        for (;;) {
            {
                std::unique_lock lock(_mutex);
                _changed.wait(lock, [this] { return _started || _quit; });
                if (_quit) return;
            }
            std::exception_ptr error;
            try {
                _job();
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard lock(_mutex);
                // Stored before _started clears, under one lock, so a waiter that wakes finds this
                // run's error. A run that succeeds stores null over an error nobody fetched.
                _error = error;
                _started = false;
            }
            _changed.notify_all();
        }
    } catch (const std::exception& e) {
        std::cerr << ("Worker \"" + _name + "\" stopped: " + e.what() + "\n");
    } catch (...) {
        std::cerr << ("Worker \"" + _name + "\" stopped with an unknown error\n");
    }
}

}  // namespace velquin
