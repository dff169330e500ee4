#pragma once
// Synthetic pen from one hand gesture: press when it starts, updates (and a pressure from the palm
// height) while it is held, release when it ends.
#include <optional>

#include "gesture_events/event_context.hpp"
#include "gesture_events/simple_gesture_event.hpp"

namespace velquin {

class PenDragEvent : public SimpleGestureEvent {
public:
    PenDragEvent(const std::string& gesture_type, const EventContext& context);

    void update() override;
    void force_deactivate() override;

    // None when the depth range is zero and the palm height lies between the two bounds.
    std::optional<int> _calculate_pressure(double palm_height) const;

protected:
    void _check_state() override;

    bool _click_held = false;
    std::string _gesture_type;
    double _max_pressure;
    double _min_pressure;
    double _depth_range;
    bool _pressure_enabled;
};

}  // namespace velquin
