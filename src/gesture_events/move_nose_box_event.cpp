/*
 * Sends the nose point to the trigger named by the phrase, which is also the name of the watched
 * speech gesture.
 */
#include "gesture_events/move_nose_box_event.hpp"

#include "gesture_events/body_event_support.hpp"

namespace velquin {

MoveNoseBoxEvent::MoveNoseBoxEvent(std::string phrase)
    : SimpleGestureEvent({phrase, "nose_position_gesture"}, {phrase}, {"speech", "head"}), _phrase(phrase) {
    _gestures["speech"][_phrase] = nullptr;
    _gestures["head"]["nose_position_gesture"] = nullptr;
}

void MoveNoseBoxEvent::_check_state() {
    // The startup flag stands in for the phrase until the first update with a nose; after that the
    // phrase must be heard while the nose is seen.
    _state = (_slot("speech", _phrase) != nullptr || setup_nose_box_at_startup) &&
             _slot("head", "nose_position_gesture") != nullptr;
}

void MoveNoseBoxEvent::update() {
    Gesture* nose = _slot("head", "nose_position_gesture");
    if (nose == nullptr) return;  // only reachable outside the model's cycle
    _call_required(_phrase, {nose_point(*nose)});
    setup_nose_box_at_startup = false;
    _state = false;
}

}  // namespace velquin
