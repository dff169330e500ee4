#include "gesture_events/palm_height_change_event.hpp"

#include "gesture_events/hand_measures.hpp"

namespace velquin {

namespace hm = hand_measures;

PalmHeightChangeEvent::PalmHeightChangeEvent(std::optional<int> active_level,
                                             const EventContext& context)
    : SimpleGestureEvent({"facing_camera"}, {"level_change"}, {"hand"}),
      _palm_height_levels(context.config.numbers("events/palm_height_change/levels")),
      _n_frames_for_switch(context.config.integer("events/palm_height_change/frames_for_switch")),
      _active_level(active_level),
      _prev_level(active_level) {
    _gestures["hand"]["facing_camera"] = nullptr;
}

void PalmHeightChangeEvent::_check_state() { _state = _slot("hand", "facing_camera") != nullptr; }

void PalmHeightChangeEvent::set_up() { _call_required("level_change", {_active_level.value_or(0)}); }

void PalmHeightChangeEvent::force_deactivate() { _call_required("level_change"); }

int PalmHeightChangeEvent::_get_level() const {
    double palm_height = hm::palm_height(hm::last_position(*_slot("hand", "facing_camera")));
    for (std::size_t i = 0; i < _palm_height_levels.size(); ++i) {
        if (_palm_height_levels[i] > palm_height) return static_cast<int>(i) - 1;
    }
    return static_cast<int>(_palm_height_levels.size()) - 1;
}

void PalmHeightChangeEvent::update() {
    if (!_state) {
        _frame_count = 0;
        return;
    }
    int level = _get_level();
    // A hand nearer than the first bound has no level to switch to; it keeps the one in force.
    if (level < 0 || _active_level == level) {
        _frame_count = 0;
        return;
    }
    if (_prev_level != level) _frame_count = 0;
    _prev_level = level;
    // A count of 0 or less is never reached; counting on towards it would only overflow.
    if (_n_frames_for_switch < 1) return;
    _frame_count += 1;
    if (_frame_count == _n_frames_for_switch) {
        _call_required("level_change", {level});
        _active_level = level;
    }
}

}  // namespace velquin
