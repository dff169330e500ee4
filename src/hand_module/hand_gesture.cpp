#include "hand_module/hand_gesture.hpp"

#include "tools/config.hpp"

namespace velquin {

namespace {
const char* const kQueueKey = "modules/hand/gestures_max_pos_queue";
}

HandGesture::HandGesture(const std::string& name, PositionChecker position_checker,
                         TrackerPtr tracker)
    : Gesture(name, std::move(position_checker), std::move(tracker),
              max_pos_q_size_from_value(Config::instance().get_data(kQueueKey), kQueueKey)) {}

}  // namespace velquin
