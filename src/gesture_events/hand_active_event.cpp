/*
 * Passes the x and y of the palm centre to the "move" trigger while the hand's facing_camera slot
 * is filled; z is dropped, and an update with an empty slot does nothing.
 */
#include "gesture_events/hand_active_event.hpp"

#include "gesture_events/hand_measures.hpp"

namespace velquin {

namespace hm = hand_measures;

HandActiveEvent::HandActiveEvent() : SimpleGestureEvent({"facing_camera"}, {"move"}, {"hand"}) {
    _gestures["hand"]["facing_camera"] = nullptr;
}

void HandActiveEvent::_check_state() { _state = _slot("hand", "facing_camera") != nullptr; }

void HandActiveEvent::update() {
    Gesture* gesture = _slot("hand", "facing_camera");
    if (gesture == nullptr) return;
    auto centre = hm::landmark(hm::last_position(*gesture), "palm_center");
    _centre[0] = centre[0];
    _centre[1] = centre[1];
    _call_required("move", _centre);
}

}  // namespace velquin
