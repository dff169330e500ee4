#pragma once
// Reports a switch between an idle and an active hand once the new condition has lasted a number
// of consecutive frames; one event watches one direction.
#include "gesture_events/event_context.hpp"
#include "gesture_events/simple_gesture_event.hpp"

namespace velquin {

class IdleStateChangeEvent : public SimpleGestureEvent {
public:
    IdleStateChangeEvent(bool currently_idle, const EventContext& context);

    void update() override;
    NameSet get_required_trigger_types() const override {
        return {_currently_idle ? "active" : "idle"};
    }

protected:
    void _check_state() override;

    int _n_frames_for_switch;
    int _frame_count = 0;
    bool _currently_idle;
};

}  // namespace velquin
