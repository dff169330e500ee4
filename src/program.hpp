#pragma once
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace velquin {

// Loads the program's parts in their fixed order: the core, the event registry (which makes the
// shared configuration copy, so config.json is parsed in that third step), the module kinds and
// the mode controller's settings; every data file is read and checked on the way. Runs once; a
// failed load can be retried. OpenCV runs on the calling threads only from here on. `after_step` hears each component's name once its set-up is done.
void load_program(const std::function<void(std::string_view)>& after_step = {});

// The command line: nothing, or --calibrate (the body module's extremity target calibration
// before the frame loop starts). Anything else is told in one line on `err`: no options then.
struct ProgramOptions {
    bool calibrate = false;
};
std::optional<ProgramOptions> parse_program_options(const std::vector<std::string>& args, std::ostream& err);

// The body module's extremity target calibration through the facade, loaded and stopped: a
// helper thread asks for it while this thread serves it, since the calibration's window belongs
// to the thread that runs the frames. What the calibration raised is raised here.
void calibrate_body_module();

// What the program does last, before its statics go: dictation stops and the speech thread is
// joined (it types through the input layers' tables), and key and click senders finish.
void end_program();

// Runs the started system's frames until it stops. A mode that cannot be mapped in is told on
// `err` and the running mode goes on; any other error ends the loop with it.
void run_until_stopped(std::ostream& err);

// The program from start to end, as main runs it: the stop signals' handler, the load, `dialog`
// (the dominant-hand dialog), the calibration that `options` ask for, the frame loop and the end.
// A stop from outside ends whichever step runs as the user's close would and skips the rest,
// after what is held is let go (stop_signal.hpp). Writes that fail (a closed output, a file-size
// limit) fail as errors, never end the process. Its end, after the frame loop, takes at most
// STOP_LIMIT: what cannot be joined by then is left to the process's end. Returns the exit
// status: 0, 1 after an error (told on `err`), 128 + the signal after a stop from outside.
int run_program(const ProgramOptions& options, const std::function<void()>& dialog, std::ostream& err);

}  // namespace velquin
