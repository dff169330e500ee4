/*
 * Compares the fingertip distance with the one stored by an earlier update and sends the
 * difference as the zoom speed, positive when the hands move apart. The distance is stored even
 * while the hold time is still running, so a previous value is ready when it ends.
 */
#include "gesture_events/zoom_event.hpp"

#include <algorithm>
#include <cmath>

#include "gesture_events/hand_measures.hpp"

namespace velquin {

namespace hm = hand_measures;

ZoomEvent::ZoomEvent(const EventContext& context)
    : SimpleGestureEvent({"index_pinch"}, {"zoom"}, {"dom_hand", "off_hand"}),
      _n_frames_for_switch(std::max(2, context.config.integer("events/zoom/frames_for_switch"))),
      _movement_threshold(context.config.number("events/zoom/movement_threshold")) {
    _gestures["dom_hand"]["index_pinch"] = nullptr;
    _gestures["off_hand"]["index_pinch"] = nullptr;
}

void ZoomEvent::_check_state() {
    _state = _slot("dom_hand", "index_pinch") != nullptr && _slot("off_hand", "index_pinch") != nullptr;
}

long long ZoomEvent::_get_frames_held() const {
    // The hand that pinched last decides. Both slots must be filled, which update checks first.
    return std::min(_slot("dom_hand", "index_pinch")->get_frames_held(),
                    _slot("off_hand", "index_pinch")->get_frames_held());
}

std::optional<double> ZoomEvent::_get_hands_dist() const {
    Position& dom = hm::last_position(*_slot("dom_hand", "index_pinch"));
    Position& off = hm::last_position(*_slot("off_hand", "index_pinch"));
    double fingers_dist = hm::distance(hm::landmark(dom, "index_tip"), hm::landmark(off, "index_tip"));
    double tot_palm_height = hm::palm_height(dom) + hm::palm_height(off);
    if (!(tot_palm_height > 0)) return std::nullopt;
    // Dividing by half the sum gives mean palm heights: tips 0.3 apart with palm heights 0.1 and
    // 0.2 give 0.3 * 2 / 0.3 = 2.
    return fingers_dist * 2 / tot_palm_height;
}

void ZoomEvent::update() {
    if (_slot("dom_hand", "index_pinch") == nullptr || _slot("off_hand", "index_pinch") == nullptr)
        return;
    // A frame without a palm height is skipped whole: no speed, and nothing stored to measure from.
    std::optional<double> hands_dist = _get_hands_dist();
    if (!hands_dist) return;
    if (_get_frames_held() >= _n_frames_for_switch && _last_hands_dist) {
        double speed = *hands_dist - *_last_hands_dist;
        if (std::fabs(speed) > _movement_threshold) _call_required("zoom", {speed});
    }
    _last_hands_dist = hands_dist;
}

}  // namespace velquin
