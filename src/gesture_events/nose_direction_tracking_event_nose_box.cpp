/*
 * Steers the pointer like the fixed-box event, but about a centre taken from the configuration,
 * and reports the nose point so that the box can be shown. It is active while the nose position is
 * seen, whether or not a direction gesture is present. Each update sends "move" and then
 * "nose_box"; removal sends "remove_nose_box".
 */
#include "gesture_events/nose_direction_tracking_event_nose_box.hpp"

#include "gesture_events/body_event_support.hpp"
#include "gesture_events/nose_direction_tracking_event.hpp"

namespace velquin {

NoseDirectionTrackingEventNoseBox::NoseDirectionTrackingEventNoseBox(const EventContext& context)
    : SimpleGestureEvent({"nose_right_gesture", "nose_left_gesture", "nose_up_gesture", "nose_down_gesture",
                          "nose_position_gesture"},
                         {"move", "nose_box", "remove_nose_box"}, {"head"}),
      config(context.config),
      _scaling_factor(context.config.number("events/nose_tracking/scaling_factor")),
      _nose_box_percentage_size(context.config.number("events/nose_tracking/nose_box_percentage_size")) {
    for (const auto& g : _gesture_types) _gestures["head"][g] = nullptr;
    nose_box_centre_X = config.number("events/nose_tracking/nose_box_centre_X");
    nose_box_centre_Y = config.number("events/nose_tracking/nose_box_centre_Y");
}

void NoseDirectionTrackingEventNoseBox::_check_state() {
    // Direction gestures alone do not activate the event, because "nose_box" needs the nose point.
    _state = _slot("head", "nose_position_gesture") != nullptr;
}

void NoseDirectionTrackingEventNoseBox::update() {
    // The centre is read again on each update, while the size and scaling factor stay as they were
    // at construction.
    nose_box_centre_X = config.number("events/nose_tracking/nose_box_centre_X");
    nose_box_centre_Y = config.number("events/nose_tracking/nose_box_centre_Y");
    Gesture* nose = _slot("head", "nose_position_gesture");
    if (nose == nullptr) return;
    // The four values must follow the field order of NoseBoxGeometry; all are doubles, so a swap
    // would still compile. With no direction gesture present the step is 0, 0 and is still sent.
    auto [dx, dy] = nose_direction_move({nose_box_centre_X, nose_box_centre_Y, _nose_box_percentage_size, _scaling_factor},
                                        [this](const std::string& g) { return _slot("head", g); });
    _call_required("move", {dx, dy});
    _call_required("nose_box", {nose_point(*nose)});
}

void NoseDirectionTrackingEventNoseBox::force_deactivate() { _call_required("remove_nose_box"); }

}  // namespace velquin
