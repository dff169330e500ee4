#pragma once
// A stop asked from outside the program: SIGINT (Ctrl+C), SIGTERM (kill) or SIGHUP (its terminal
// closed). The handler only notes the signal; every loop that waits on the user or a device looks
// at the note and ends as the user's own close would, so that whatever is held is let go and the
// files are left as after any end. A second such signal, while that end runs, ends the process at
// once.
namespace velquin {

// Installs the handler for the three signals (one that the process was started ignoring, as
// under nohup, stays ignored). Once, before anything waits.
void install_stop_signal_handler();

// The signal that asked for the stop, or 0.
int stop_signal();
inline bool stop_requested() { return stop_signal() != 0; }

// What the program returns: 128 + the signal after a stop from outside (as a shell reports a
// signal's end), unless `status` already tells of a failure.
int status_after_stop(int status);

// While one lives, a stop from outside ends the process at once with 128 + the signal: for a wait
// that cannot look at the note (a camera that hangs in its open), where nothing is held or being
// written yet.
class StopEndsAtOnce {
public:
    StopEndsAtOnce();
    ~StopEndsAtOnce();
    StopEndsAtOnce(const StopEndsAtOnce&) = delete;
    StopEndsAtOnce& operator=(const StopEndsAtOnce&) = delete;
};

// Tests: notes a stop as the handler would, or forgets it.
void note_stop_for_tests(int signal);

}  // namespace velquin
