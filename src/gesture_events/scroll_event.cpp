/*
 * Measures one hand in units of its own palm height, so the result does not depend on how large
 * the hand appears. An update passes through the hold time, a usable palm height and the fingertip
 * test before a speed is worked out. Speeds below the movement threshold are dropped, and the rest
 * go to "scroll".
 */
#include "gesture_events/scroll_event.hpp"

#include <cmath>

#include "gesture_events/hand_measures.hpp"

namespace velquin {

namespace hm = hand_measures;

ScrollEvent::ScrollEvent(const EventContext& context)
    : SimpleGestureEvent({"scroll"}, {"scroll"}, {"hand"}),
      _threshold(context.config.number("events/scroll/index_middle_distance_threshold")),
      _movement_threshold(context.config.number("events/scroll/movement_threshold")),
      _n_frames_for_switch(context.config.integer("events/scroll/frames_for_switch")) {
    _gestures["hand"]["scroll"] = nullptr;
}

void ScrollEvent::_check_state() { _state = _slot("hand", "scroll") != nullptr; }

void ScrollEvent::update() {
    Gesture* gesture = _slot("hand", "scroll");
    if (gesture == nullptr || gesture->get_frames_held() < _n_frames_for_switch) return;
    Position& position = hm::last_position(*gesture);
    double palm_height = hm::palm_height(position);
    // Coincident landmarks give no unit of length: nothing can be measured in this frame.
    if (!(palm_height > 0)) return;
    if (!_index_middle_together(position, palm_height)) return;
    // The offset moves the point of rest: a tip at 0.40, a joint at 0.50 and a palm height of 0.20
    // give -0.5 + 0.15 = -0.35, while a difference of -0.15 gives no scrolling.
    double speed = _get_tip_and_upperj_diff(position, palm_height) + 0.15;
    if (std::fabs(speed) < _movement_threshold) return;
    _call_required("scroll", {speed});
}

bool ScrollEvent::_index_middle_together(Position& position, double palm_height) const {
    return hm::landmarks_distance(position, "index_tip", "middle_tip") / palm_height < _threshold;
}

double ScrollEvent::_get_tip_and_upperj_diff(Position& position, double palm_height) const {
    return (hm::landmark(position, "middle_tip")[1] - hm::landmark(position, "middle_upperj")[1]) /
           palm_height;
}

}  // namespace velquin
