/*
 * Turns a held nose gesture into repeated speed triggers. Notifications fill or empty two head
 * slots, and update takes the filled one, the first winning when both are. Once that gesture has
 * been held long enough, the subclass's _speed supplies the value, reading the nose back through
 * _get_nose_position.
 */
#include "gesture_events/nose_offset_event.hpp"

#include <cmath>

#include "gesture_events/body_event_support.hpp"

namespace velquin {

NoseOffsetEvent::NoseOffsetEvent(std::string trigger_type, std::string first_gesture, std::string second_gesture,
                                 double n_frames_for_switch)
    : SimpleGestureEvent({first_gesture, second_gesture}, {trigger_type}, {"head"}),
      _n_frames_for_switch(n_frames_for_switch),
      _trigger_type(std::move(trigger_type)),
      _first_gesture(std::move(first_gesture)),
      _second_gesture(std::move(second_gesture)) {
    _gestures["head"][_first_gesture] = nullptr;
    _gestures["head"][_second_gesture] = nullptr;
}

void NoseOffsetEvent::_check_state() {
    _state = _slot("head", _first_gesture) != nullptr || _slot("head", _second_gesture) != nullptr;
}

const std::string& NoseOffsetEvent::_get_active_gesture() const {
    return _slot("head", _first_gesture) != nullptr ? _first_gesture : _second_gesture;
}

double NoseOffsetEvent::_get_nose_position(int axis) const {
    return nose_point(*_slot("head", _get_active_gesture()))[axis].get<double>();
}

void NoseOffsetEvent::update() {
    // With both slots empty this looks up the second gesture and gets null. The check must come
    // before _speed, because _get_nose_position dereferences the slot unchecked.
    Gesture* active = _slot("head", _get_active_gesture());
    if (active == nullptr || active->get_frames_held() < _n_frames_for_switch) return;
    double speed = _speed();
    if (std::abs(speed) < 0.05) return;
    _call_required(_trigger_type, {speed});
}

}  // namespace velquin
