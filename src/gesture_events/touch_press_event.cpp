/*
 * Keeps one contact open for the dominant hand and reports the off hand through the argument of
 * "press". The first update of a pinch sends "click" and then "press", later ones send "press"
 * alone, and the update that finds the pinch gone sends "release".
 */
#include "gesture_events/touch_press_event.hpp"

#include "gesture_events/hand_measures.hpp"

namespace velquin {

TouchPressEvent::TouchPressEvent(const std::string& gesture_type)
    : SimpleGestureEvent({gesture_type}, {"click", "press", "release"}, {"dom_hand", "off_hand"}),
      _gesture_type(gesture_type) {
    for (const auto& type : _bodypart_types) {
        _gestures[type][gesture_type] = nullptr;
        _click_held[type] = false;
    }
}

void TouchPressEvent::_check_state() {
    _state = _slot("dom_hand", _gesture_type) != nullptr || _click_held["dom_hand"];
}

void TouchPressEvent::update() {
    bool& held = _click_held["dom_hand"];
    if (_state && !held) {
        held = true;
        _call("click");
    }
    if (!held) return;
    if (_slot("dom_hand", _gesture_type) == nullptr) {
        held = false;
        _state = false;
        _call("release");
        return;
    }
    Gesture* off = _slot("off_hand", _gesture_type);
    if (off == nullptr) {
        // An empty value says there is no second contact; otherwise the argument is the
        // fingertip's two coordinates.
        _call("press", {Value()});
        return;
    }
    // Skips reading the landmarks when no function would receive them.
    if (!_is_bound("press")) return;
    auto tip = hand_measures::landmark(hand_measures::last_position(*off), "index_tip");
    _call("press", {Value::array({tip[0], tip[1]})});
}

void TouchPressEvent::force_deactivate() {
    if (_click_held["dom_hand"]) _call("release");
}

}  // namespace velquin
