#pragma once
// Clicks on a quick push of the open hand towards the camera: the palm height must grow by more
// than a share of its start value within a time limit.
#include <optional>

#include "gesture_events/event_context.hpp"
#include "gesture_events/hand_measures.hpp"
#include "gesture_events/simple_gesture_event.hpp"

namespace velquin {

class HandDepthClickEvent : public SimpleGestureEvent {
public:
    explicit HandDepthClickEvent(const EventContext& context);

    void update() override;
    NameSet get_required_trigger_types() const override { return {"click"}; }

protected:
    void _check_state() override;
    void _check_if_start_of_motion(double current_height, Position& hand_position);
    bool _check_if_valid_motion(double current_height) const;

    std::optional<double> _previous_height;
    std::optional<double> _start_height;
    std::optional<double> _time_started;
    std::optional<hand_measures::Point> _click_position;
    double _max_duration;
    double _min_distance;
    Clock* _clock;
};

}  // namespace velquin
