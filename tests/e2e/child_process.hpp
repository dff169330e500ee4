#pragma once
// A program run as a child process, its output caught in files, its end awaited with a limit.
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "wait_until.hpp"

namespace velquin::e2e {

// Polls every 20 ms until `done` holds; false once `limit` has passed.
template <class Done>
bool poll_until(Done done, std::chrono::milliseconds limit) {
    return testing::wait_until(done, limit, std::chrono::milliseconds(20));
}

class ChildProcess {
public:
    // Where the child's standard output and error go: files in `out_dir`, or one pipe that this
    // process reads nothing from and may close (as a `tee` that ended first).
    enum class Output { files, pipe };
    // Starts `argv[0]` with this process's environment plus `env`.
    ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                 const std::string& out_dir, Output output = Output::files);
    // A child still running is killed (by its id) and reaped.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return _pid > 0; }
    bool running();
    // The exit status, or -1 when it has not ended within `limit` (or died of a signal).
    int wait(std::chrono::milliseconds limit);
    // The signal that ended it, or 0.
    int ended_by_signal() const { return _signal; }
    void send_signal(int signal);
    // The child's pid, or -1.
    int pid() const { return _pid; }
    // Output::files: what it wrote so far.
    std::string out() const;
    std::string err() const;
    // Output::pipe: closes this process's end; the child's next write finds the pipe closed.
    void close_pipe();

private:
    int _pid = -1;
    bool _reaped = false;
    int _status = -1;
    int _signal = 0;
    std::string _out_file;
    std::string _err_file;
    int _pipe = -1;
};

}  // namespace velquin::e2e
