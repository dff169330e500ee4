#pragma once
// A program run as a child process, its output caught in files, its end awaited with a limit.
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace velquin::e2e {

class ChildProcess {
public:
    // Starts `argv[0]` with this process's environment plus `env`; output goes to files in
    // `out_dir`.
    ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                 const std::string& out_dir);
    // A child still running is killed (by its id) and reaped.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return _pid > 0; }
    bool running();
    // The exit status, or -1 when it has not ended within `limit` (or died of a signal).
    int wait(std::chrono::milliseconds limit);
    std::string out() const;
    std::string err() const;

private:
    int _pid = -1;
    bool _reaped = false;
    int _status = -1;
    std::string _out_file;
    std::string _err_file;
};

}  // namespace velquin::e2e
