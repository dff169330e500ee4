#include "body_module/body_gesture.hpp"

#include <iostream>

#include "tools/config.hpp"

namespace velquin {

namespace {
const char* const kQueueKey = "modules/body/gestures_max_pos_queue";
}

std::optional<long long> BodyGesture::announce_and_read_bound(const std::string& name) {
    // One write, so lines from module threads do not interleave.
    std::cout << ("gesture type:  " + name + "\n") << std::flush;
    return max_pos_q_size_from_value(Config::instance().get_data(kQueueKey), kQueueKey);
}

BodyGesture::BodyGesture(const std::string& name, PositionChecker position_checker,
                         TrackerPtr tracker)
    : Gesture(name, std::move(position_checker), std::move(tracker),
              announce_and_read_bound(name)) {}

}  // namespace velquin
