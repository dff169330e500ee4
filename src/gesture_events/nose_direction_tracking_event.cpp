/*
 * Steers the pointer from four nose direction gestures measured against a box centred at 0.5, 0.5.
 * The event is active while at least one of them is present, and nose_direction_move() turns those
 * present into one relative step. That function takes its box and gesture lookup as arguments, so
 * an event with a movable box can use it too.
 */
#include "gesture_events/nose_direction_tracking_event.hpp"

#include <cmath>

#include "gesture_events/body_event_support.hpp"

namespace velquin {

namespace {

const NameSet kDirections = {"nose_right_gesture", "nose_left_gesture", "nose_up_gesture", "nose_down_gesture"};

}  // namespace

std::pair<double, double> nose_direction_move(const NoseBoxGeometry& box,
                                              const std::function<Gesture*(const std::string&)>& present) {
    // Negative inside the box on that axis: the event passes it on, so the pointer then moves the
    // other way.
    auto beyond = [&](const std::string& gesture, int axis, double centre) {
        // An absent gesture contributes zero, so its axis is left to the opposite gesture.
        Gesture* g = present(gesture);
        if (g == nullptr) return 0.0;
        double c = nose_point(*g)[axis].get<double>();
        // The distance ignores the side of the centre; the gesture alone sets the sign. With
        // centre 0.5, size 0.1, scaling 100 and nose x at 0.7, the left gesture gives 100 * (0.2 -
        // 0.1), a dx of about 10, and the right gesture about -10.
        return box.scaling_factor * (std::abs(centre - c) - box.size);
    };
    double right = beyond("nose_right_gesture", 0, box.centre_x);
    double left = beyond("nose_left_gesture", 0, box.centre_x);
    double up = beyond("nose_up_gesture", 1, box.centre_y);
    double down = beyond("nose_down_gesture", 1, box.centre_y);
    return {left - right, down - up};
}

NoseDirectionTrackingEvent::NoseDirectionTrackingEvent(const EventContext& context)
    : SimpleGestureEvent(kDirections, {"move"}, {"head"}),
      _scaling_factor(context.config.number("events/nose_tracking/scaling_factor")),
      _nose_box_percentage_size(context.config.number("events/nose_tracking/nose_box_percentage_size")) {
    for (const auto& g : kDirections) _gestures["head"][g] = nullptr;
}

void NoseDirectionTrackingEvent::_check_state() {
    _state = false;
    for (const auto& g : kDirections)
        if (_slot("head", g) != nullptr) _state = true;
}

void NoseDirectionTrackingEvent::update() {
    auto [dx, dy] = nose_direction_move({0.5, 0.5, _nose_box_percentage_size, _scaling_factor},
                                        [this](const std::string& g) { return _slot("head", g); });
    _call_required("move", {dx, dy});
}

}  // namespace velquin
