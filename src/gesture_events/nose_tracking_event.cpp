/*
 * Passes the nose point on as a "move" in each update that finds the nose gesture in its slot,
 * with no hold time or threshold.
 */
#include "gesture_events/nose_tracking_event.hpp"

#include "gesture_events/body_event_support.hpp"

namespace velquin {

NoseTrackingEvent::NoseTrackingEvent()
    : SimpleGestureEvent({"nose_position_gesture"}, {"move", "level_change"}, {"head"}) {
    _gestures["head"]["nose_position_gesture"] = nullptr;
}

void NoseTrackingEvent::_check_state() { _state = _slot("head", "nose_position_gesture") != nullptr; }

void NoseTrackingEvent::update() {
    Gesture* nose = _slot("head", "nose_position_gesture");
    if (nose == nullptr) return;
    Value point = nose_point(*nose);
    _call_required("move", {point[0], point[1]});
}

// Sent without arguments, unlike "move". It goes through _call_required, so an unbound
// "level_change" throws here too.
void NoseTrackingEvent::force_deactivate() { _call_required("level_change"); }

}  // namespace velquin
