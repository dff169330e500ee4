/*
 * Recognises a push towards the camera from the rise and first fall of the palm height. Each
 * update compares the height with the previous one: a rise opens a motion and records its height,
 * palm centre and time, and the next fall closes and judges it. These values persist between
 * updates, so the outcome depends on the order of frames.
 */
#include "gesture_events/hand_depth_click_event.hpp"

namespace velquin {

namespace hm = hand_measures;

HandDepthClickEvent::HandDepthClickEvent(const EventContext& context)
    : SimpleGestureEvent({"facing_camera"}, {"click", "move"}, {"hand"}),
      _max_duration(context.config.number("events/hand_depth_click/max_duration")),
      _min_distance(context.config.number("events/hand_depth_click/min_distance")),
      _clock(context.clock) {
    _gestures["hand"]["facing_camera"] = nullptr;
}

void HandDepthClickEvent::_check_state() { _state = _slot("hand", "facing_camera") != nullptr; }

void HandDepthClickEvent::update() {
    Gesture* gesture = _slot("hand", "facing_camera");
    if (gesture == nullptr) return;
    Position& hand_position = hm::last_position(*gesture);
    double current_height = hm::palm_height(hand_position);
    if (_previous_height) {
        if (current_height > *_previous_height) {
            _check_if_start_of_motion(current_height, hand_position);
        } else if (*_previous_height > current_height) {
            if (_check_if_valid_motion(current_height)) {
                // Moving first puts the pointer where the push began, so the click does not land
                // where the palm has drifted since.
                _call("move", {(*_click_position)[0], (*_click_position)[1]});
                _call_required("click");
            }
            // A fall ends the motion whether or not it clicked, so the next rise records a new
            // start.
            _start_height.reset();
        }
    }
    _previous_height = current_height;
}

void HandDepthClickEvent::_check_if_start_of_motion(double current_height, Position& hand_position) {
    if (_start_height) return;
    _start_height = current_height;
    _click_position = hm::landmark(hand_position, "palm_center");
    _time_started = _clock->monotonic();
}

bool HandDepthClickEvent::_check_if_valid_motion(double current_height) const {
    if (!_start_height) return false;
    // The start height exceeded an earlier distance, so it is above zero and can divide. The
    // height judged is that of the falling frame: for 0.20, 0.25, 0.40, 0.35 the start is 0.25 and
    // the change 0.4.
    double relative_change = (current_height - *_start_height) / *_start_height;
    double time_taken = _clock->monotonic() - *_time_started;
    return relative_change > _min_distance && time_taken < _max_duration;
}

}  // namespace velquin
