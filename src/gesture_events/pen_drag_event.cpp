/*
 * Runs a press, update, release cycle from one hand gesture, with _click_held remembering between
 * updates that a press is open. The first update with the gesture present sends "press" and then
 * "update" at once. When the slot empties, the next update sends "release" instead.
 */
#include "gesture_events/pen_drag_event.hpp"

#include "core/whole_number.hpp"
#include "gesture_events/hand_measures.hpp"

namespace velquin {

namespace hm = hand_measures;

PenDragEvent::PenDragEvent(const std::string& gesture_type, const EventContext& context)
    : SimpleGestureEvent({gesture_type}, {"update", "update_pressure", "press", "release"}, {"hand"}),
      _gesture_type(gesture_type),
      _max_pressure(context.config.number("handlers/pen/max_depth")),
      _min_pressure(context.config.number("handlers/pen/min_depth")),
      _depth_range(context.config.number("handlers/pen/depth_range")),
      _pressure_enabled(context.config.boolean("handlers/pen/pressure_enabled")) {
    _gestures["hand"][gesture_type] = nullptr;
}

void PenDragEvent::_check_state() {
    // An open press keeps the state true after the gesture has gone, until update has sent the
    // release.
    _state = _slot("hand", _gesture_type) != nullptr || _click_held;
}

std::optional<int> PenDragEvent::_calculate_pressure(double palm_height) const {
    if (palm_height <= _min_pressure) return 0;
    if (palm_height >= _max_pressure) return 1024;
    if (_depth_range == 0) return std::nullopt;
    double increment = _depth_range / 1024;
    // Scales linearly between the bounds: with minimum 0.125, maximum 0.375 and range 0.25, a palm
    // height of 0.25 gives 0.125 / (0.25 / 1024) = 512.
    return saturating_int((palm_height - _min_pressure) / increment);
}

void PenDragEvent::update() {
    if (_state && !_click_held) {
        _click_held = true;
        _call("press");
    }
    if (_click_held) {
        if (_slot("hand", _gesture_type) == nullptr) {
            _click_held = false;
            _state = false;
            _call("release");
        } else {
            _call("update");
        }
    }
    // _click_held is tested again because the release branch may just have cleared it; if it is
    // still true, the slot is filled and can be dereferenced.
    if (_pressure_enabled && _click_held) {
        double palm_height = hm::palm_height(hm::last_position(*_slot("hand", _gesture_type)));
        if (auto pressure = _calculate_pressure(palm_height)) _call("update_pressure", {*pressure});
    }
}

void PenDragEvent::force_deactivate() {
    if (_click_held) _call("release");
}

}  // namespace velquin
