#pragma once
// The nose steers the pointer relatively while it is outside a nose box fixed about the centre of
// the camera frame; nothing is drawn.
#include <functional>
#include <string>
#include <utility>

#include "gesture_events/event_context.hpp"
#include "gesture_events/simple_gesture_event.hpp"

namespace velquin {

// The nose box: half side `size` about the centre, in fractions of the camera frame.
struct NoseBoxGeometry {
    double centre_x;
    double centre_y;
    double size;
    double scaling_factor;
};

// Pointer pixels (dx, dy) for the direction gestures present: each present one adds its nose
// point's distance beyond the box edge on its axis, scaled; left and down add, right and up
// subtract. `present` gives a direction gesture's active gesture, or null.
std::pair<double, double> nose_direction_move(const NoseBoxGeometry& box,
                                              const std::function<Gesture*(const std::string&)>& present);

class NoseDirectionTrackingEvent : public SimpleGestureEvent {
public:
    explicit NoseDirectionTrackingEvent(const EventContext& context);

    void update() override;
    NameSet get_required_trigger_types() const override { return _event_trigger_types; }

protected:
    void _check_state() override;

private:
    double _scaling_factor;
    double _nose_box_percentage_size;
};

}  // namespace velquin
