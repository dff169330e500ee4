/*
 * Starts a program with posix_spawn, follows it until it ends and reads back what it wrote. The
 * constructor merges the environment, points the child's standard streams at files or a pipe and
 * keeps the pid. running() is where an ended child is reaped and its status or signal stored;
 * wait() polls it, and ended_by_signal() has an answer only after one of them has seen the end.
 * After reaping, no more signals go to the pid, because the system may give it to another process.
 */
#include "e2e/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace velquin::e2e {

namespace {
std::string read_file(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                           const std::string& out_dir, Output output)
    : _out_file(out_dir + "/child.out"), _err_file(out_dir + "/child.err") {
    std::map<std::string, std::string> merged;
    // Merged by name, so an entry of `env` replaces the inherited one and no name appears twice.
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq) merged[std::string(*e, static_cast<std::size_t>(eq - *e))] = eq + 1;
    }
    for (const auto& [k, v] : env) merged[k] = v;
    std::vector<std::string> env_text;
    for (const auto& [k, v] : merged) env_text.push_back(k + "=" + v);
    std::vector<char*> envp, args;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    // posix_spawn takes pointers to writable text. These copies and env_text own it and must not
    // change or go before the spawn.
    std::vector<std::string> argv_copy = argv;
    for (auto& a : argv_copy) args.push_back(a.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    int pipe_ends[2] = {-1, -1};
    // Close-on-exec keeps both original ends out of the child, which has only the copies at 1 and
    // 2. So this process holds the only read end, and closing it really breaks the pipe. If no
    // pipe can be made, the output goes to the files.
    if (output == Output::pipe && ::pipe2(pipe_ends, O_CLOEXEC) == 0) {
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, _out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, _err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    // The stop signals as a terminal gives them, whatever this process was started ignoring (a
    // job started in the background of a script ignores SIGINT, one under nohup SIGHUP).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop_signals, sig);
    posix_spawnattr_setsigdefault(&attributes, &stop_signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    // argv[0] is used as a path, without a search of PATH. On failure _pid stays -1 and started()
    // is false.
    if (posix_spawn(&pid, args[0], &actions, &attributes, args.data(), envp.data()) == 0) _pid = pid;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (pipe_ends[1] >= 0) ::close(pipe_ends[1]);
    _pipe = pipe_ends[0];
}

void ChildProcess::close_pipe() {
    if (_pipe >= 0) ::close(_pipe);
    _pipe = -1;
}

ChildProcess::~ChildProcess() {
    close_pipe();
    if (_pid > 0 && !_reaped) {
        kill(_pid, SIGKILL);
        // Without this wait the killed child would stay as a zombie until this process ends.
        waitpid(_pid, nullptr, 0);
    }
}

bool ChildProcess::running() {
    if (_pid <= 0 || _reaped) return false;
    int status = 0;
    // WNOHANG makes this a look, not a wait.
    if (waitpid(_pid, &status, WNOHANG) == _pid) {
        _reaped = true;
        _status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        _signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return false;
    }
    return true;
}

int ChildProcess::wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (running() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return _reaped ? _status : -1;
}

void ChildProcess::send_signal(int signal) {
    if (_pid > 0 && !_reaped) kill(_pid, signal);
}

std::string ChildProcess::out() const { return read_file(_out_file); }
std::string ChildProcess::err() const { return read_file(_err_file); }

}  // namespace velquin::e2e
