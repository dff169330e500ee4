#pragma once
// A stop asked from outside the program: SIGINT (Ctrl+C), SIGTERM (kill) or SIGHUP (its terminal
// closed). The handler only notes the signal; every loop that waits on the user or a device looks
// at the note and ends as the user's own close would, so that the files are left as after any
// end. Once the watcher runs, whatever input is held is let go as soon as the signal comes,
// before anything that can wait, and the process ends within STOP_LIMIT of the signal however
// its end goes. A second such signal, while that end runs, ends the process at once, as that
// signal does by default; only a letting go under way is let finish first.
#include <chrono>
#include <functional>

namespace velquin {

inline constexpr std::chrono::milliseconds STOP_LIMIT{950};
inline constexpr std::chrono::milliseconds SECOND_SIGNAL_LIMIT{450};

// Installs the handler for the three signals (one that the process was started ignoring, as
// under nohup, stays ignored). Once, before anything waits.
void install_stop_signal_handler();

// A write to a closed pipe (a `tee` that ended first) or past the file-size limit fails with its
// error instead of killing the process: SIGPIPE and SIGXFSZ ignored.
void ignore_write_signals();

// Starts the thread that, at the first stop from outside, calls `let_go` (which must not wait
// long) before anything else, and then ends what StopEndsAtOnce guards. Once, after the window
// library's threads; ThreadRefusal when the system refuses the thread.
void start_stop_watcher(std::function<void()> let_go);

// The signal that asked for the stop, or 0.
int stop_signal();
inline bool stop_requested() { return stop_signal() != 0; }

// What the program returns: 128 + the signal after a stop from outside (as a shell reports a
// signal's end), unless `status` already tells of a failure.
int status_after_stop(int status);

// From now on the process ends with status_after_stop(`status`) at the latest `limit` from now,
// whatever it still waits for (a thread that cannot be joined is left to the end of the
// process); an earlier limit stays.
void end_within(std::chrono::milliseconds limit, int status);

// While one lives, a stop from outside ends the process with 128 + the signal as soon as what is
// held is let go: for a wait that cannot look at the note (a camera that hangs in its open),
// where nothing is being written. One made after a stop was noted ends the process at once.
class StopEndsAtOnce {
public:
    StopEndsAtOnce();
    ~StopEndsAtOnce();
    StopEndsAtOnce(const StopEndsAtOnce&) = delete;
    StopEndsAtOnce& operator=(const StopEndsAtOnce&) = delete;
};

// Tests: notes a stop as the handler would (without the watcher or the time limit), or forgets it.
void note_stop_for_tests(int signal);

}  // namespace velquin
