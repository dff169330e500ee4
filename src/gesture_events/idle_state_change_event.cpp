/*
 * Counts frames in which the hand's condition differs from the one the event started from, and
 * fires when the count reaches the configured number.
 */
#include "gesture_events/idle_state_change_event.hpp"

namespace velquin {

IdleStateChangeEvent::IdleStateChangeEvent(bool currently_idle, const EventContext& context)
    : SimpleGestureEvent({"facing_camera"}, {"active", "idle"}, {"hand"}),
      _n_frames_for_switch(context.config.integer("events/idle_state_change/frames_for_switch")),
      _currently_idle(currently_idle) {
    _gestures["hand"]["facing_camera"] = nullptr;
}

void IdleStateChangeEvent::_check_state() {
    bool idle = _slot("hand", "facing_camera") == nullptr;
    _state = _currently_idle != idle;
    // Any frame back in the old condition restarts the count, which is what makes the frames
    // consecutive.
    if (!_state) _frame_count = 0;
}

void IdleStateChangeEvent::update() {
    // A count of 0 or less is never reached; counting on towards it would only overflow.
    if (_n_frames_for_switch < 1) return;
    _frame_count += 1;
    if (_frame_count == _n_frames_for_switch) {
        _call_required(_currently_idle ? "active" : "idle");
        // With 3 frames configured, a lasting condition fires on the third update and again on the
        // sixth.
        _frame_count = 0;
    }
}

}  // namespace velquin
