#pragma once
// Reports the palm centre in every frame in which the palm faces the camera.
#include "gesture_events/simple_gesture_event.hpp"

namespace velquin {

class HandActiveEvent : public SimpleGestureEvent {
public:
    HandActiveEvent();

    void update() override;
    NameSet get_required_trigger_types() const override { return {"move"}; }

protected:
    void _check_state() override;

private:
    // The "move" trigger's arguments, kept from frame to frame.
    std::vector<Value> _centre{0.0, 0.0};
};

}  // namespace velquin
