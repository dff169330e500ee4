#pragma once
#include <functional>
#include <ostream>
#include <string_view>

namespace velquin {

// Loads the program's parts in their fixed order: the core, the event registry (which makes the
// shared configuration copy, so config.json is parsed in that third step), the module kinds and
// the mode controller's settings; every data file is read and checked on the way. Runs once; a
// failed load can be retried. OpenCV runs on the calling threads only from here on. `after_step` hears each component's name once its set-up is done.
void load_program(const std::function<void(std::string_view)>& after_step = {});

// Runs the started system's frames until it stops. A mode that cannot be mapped in is told on
// `err` and the running mode goes on; any other error ends the loop with it.
void run_until_stopped(std::ostream& err);

}  // namespace velquin
