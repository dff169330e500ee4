#pragma once
#include <functional>
#include <string_view>

namespace velquin {

// Loads the program's parts in their fixed order: the core, the event registry (which makes the
// shared configuration copy, so config.json is parsed in that third step), the module kinds and
// the mode controller's settings; every data file is read and checked on the way. Runs once; a
// failed load can be retried. `after_step` hears each component's name once its set-up is done.
void load_program(const std::function<void(std::string_view)>& after_step = {});

}  // namespace velquin
