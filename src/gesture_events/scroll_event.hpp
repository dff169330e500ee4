#pragma once
// Continuous scrolling while the "scroll" gesture is held with the index and middle fingertips
// together; speed and direction follow the middle fingertip against its upper joint.
#include "gesture_events/event_context.hpp"
#include "gesture_events/simple_gesture_event.hpp"

namespace velquin {

class ScrollEvent : public SimpleGestureEvent {
public:
    explicit ScrollEvent(const EventContext& context);

    void update() override;
    NameSet get_required_trigger_types() const override { return {"scroll"}; }

protected:
    void _check_state() override;
    bool _index_middle_together(Position& position, double palm_height) const;
    double _get_tip_and_upperj_diff(Position& position, double palm_height) const;

    double _threshold;
    double _movement_threshold;
    int _n_frames_for_switch;
};

}  // namespace velquin
