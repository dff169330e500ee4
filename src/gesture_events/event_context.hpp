#pragma once
// What event constructors take from the rest of the system: the clock they time with and the
// configuration they read once when built.
#include "core/clock.hpp"
#include "tools/config_reader.hpp"

namespace velquin {

struct EventContext {
    Clock* clock = &Clock::system();
    ConfigReader config;

    // The running system's context: the system clock and the shared configuration copy.
    static EventContext system();
};

}  // namespace velquin
