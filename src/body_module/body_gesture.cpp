/*
 * Builds a body gesture by printing its name and then reading the queue bound from the shared
 * configuration for the Gesture base.
 */
#include "body_module/body_gesture.hpp"

#include <iostream>

#include "tools/config_reader.hpp"

namespace velquin {

std::optional<long long> BodyGesture::queue_bound() {
    return shared_config().optional_integer("modules/body/gestures_max_pos_queue");
}

std::optional<long long> BodyGesture::announce_and_read_bound(const std::string& name) {
    // One write, so lines from module threads do not interleave.
    std::cout << ("gesture type:  " + name + "\n") << std::flush;
    return queue_bound();
}

// Both steps run while the base's arguments are evaluated, so a bad bound throws before the base
// is constructed.
BodyGesture::BodyGesture(const std::string& name, PositionChecker position_checker,
                         TrackerPtr tracker)
    : Gesture(name, std::move(position_checker), std::move(tracker),
              announce_and_read_bound(name)) {}

}  // namespace velquin
