/*
 * Passes the configured queue bound to the Gesture base; queue_bound() is static, so it can run
 * before the base is constructed.
 */
#include "hand_module/hand_gesture.hpp"

#include "tools/config_reader.hpp"

namespace velquin {

std::optional<long long> HandGesture::queue_bound() {
    return shared_config().optional_integer("modules/hand/gestures_max_pos_queue");
}

HandGesture::HandGesture(const std::string& name, PositionChecker position_checker,
                         TrackerPtr tracker)
    : Gesture(name, std::move(position_checker), std::move(tracker), queue_bound()) {}

}  // namespace velquin
